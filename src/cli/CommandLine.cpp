#include "CommandLine.h"

#include <iostream>
#include <memory>

#include "HelpFormat.h"

#include "PortObjects.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

// Whether the platform takes `name` as an object's name. Opening creates nothing; a name
// it refuses fails with its own code, any other outcome means the name is fine.
bool IsUsableObjectName(const std::string& name) {
  if (HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str())) {
    CloseHandle(event);
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_INVALID_NAME && error != ERROR_PATH_NOT_FOUND &&
         error != ERROR_BAD_PATHNAME && error != ERROR_INVALID_PARAMETER;
}

}  // namespace

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  // Wide enough that every option's name and its limits stand apart from its text, on
  // the terminal and in the man pages made from it.
  app.formatter(std::make_shared<HelpFormat>());
  app.get_formatter()->column_width(44);
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    std::cout << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << app.get_name() << ": " << error.what() << " (see --help)\n";
    return 2;
  }
}

CLI::Validator LinkPrefix() {
  return CLI::Validator(
      [](const std::string& prefix) -> std::string {
        for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
          if (prefix.empty() || !IsUsableObjectName(PortObjectName(prefix, suffix))) {
            return "takes a prefix that makes valid object names, not '" + prefix + "'";
          }
        }
        return {};
      },
      "");  // no text of its own in --help: the option says NAME already
}

}  // namespace portlink
