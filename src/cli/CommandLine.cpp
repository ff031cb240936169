#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "CpuList.h"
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

// The longest prefix whose names fit every system's limit, as the C interface takes it.
constexpr std::size_t kMaxPrefixBytes = 223;
#ifdef _WIN32
constexpr const char* kPrefixRule = "1 to 223 bytes, no '\\' but a leading Global\\ or Local\\";
#else
constexpr const char* kPrefixRule = "1 to 223 bytes, no '/'";
#endif

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `text` on one line whatever its arguments hold: control characters as C escapes.
std::string OneLine(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (byte < 0x20 || byte == 0x7f) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    } else {
      line += c;
    }
  }
  return line;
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
    std::cerr << app.get_name() << ": " << OneLine(error.what()) << " (see --help)\n";
    return 2;
  }
}

CLI::Validator LinkPrefix() {
  return CLI::Validator(
      [](const std::string& prefix) -> std::string {
        for (const char* suffix : {kProgramEventSuffix, kHostEventSuffix, kRegionSuffix}) {
          if (prefix.empty() || prefix.size() > kMaxPrefixBytes ||
              !IsUsableObjectName(PortObjectName(prefix, suffix))) {
            return "'" + prefix + "' is not a prefix (" + kPrefixRule + ")";
          }
        }
        return {};
      },
      "");  // no text of its own in --help: the option says NAME already
}

CLI::Validator WholeNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // CLI11 reads integers with base 0, where a leading zero means octal and "0x"
        // hexadecimal: only a sign and decimal digits go on, the zeros in front dropped.
        const std::size_t digits = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
        if (text.size() == digits ||
            !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(), IsDigit)) {
          return "'" + text + "' is not a whole number";
        }
        const std::size_t firstSignificant =
            std::min(text.find_first_not_of('0', digits), text.size() - 1);
        text.erase(digits, firstSignificant - digits);
        return {};
      },
      "");  // the option's type name says N already
}

CLI::Validator FiniteNumber() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && *end == '\0' && !std::isfinite(value)) {
          return "'" + text + "' is not a finite number";
        }
        return {};  // anything else is the number's conversion to judge
      },
      "");
}

CLI::Validator FileName() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        return text.empty() ? "takes a file name, not an empty one" : std::string{};
      },
      "");
}

std::string WithDefault(const std::string& text, const std::string& value) {
  return text + " (default " + value + ")";
}

CLI::Validator CpuListOption() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        const auto cpus = ParseCpuList(text);
        if (!cpus) return "'" + text + "' is not a list of CPUs (as taskset -c takes: 0-3,6)";
        const std::vector<unsigned> allowed = AllowedCpus();
        for (const unsigned cpu : *cpus) {
          if (!std::binary_search(allowed.begin(), allowed.end(), cpu)) {
            return "CPU " + std::to_string(cpu) + " is not one this process may run on (" +
                   CpuListText(allowed) + ")";
          }
        }
        return {};
      },
      "");  // the option says LIST already
}

}  // namespace portlink
