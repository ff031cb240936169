/*
 * Runs a program's body and turns an exception that escapes it into a report on standard output
 * and status 1. Report must be called from inside a catch handler, because it asks the C++ runtime
 * for the type of the exception being handled.
 */
#include "UnhandledError.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Exception.h"
#include "ProgramImage.h"

namespace portlink {

namespace {

std::string ClassName(const std::type_info* type) {
  if (type == nullptr) return "?";
  int status = 0;
  // The runtime allocates the readable name with malloc, so it is released with free.
  const std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  // Falls back to the mangled name when demangling fails.
  std::string name = status == 0 && readable ? readable.get() : type->name();
  // The report names our classes as the user knows them, without their namespace.
  constexpr std::string_view kOurNamespace = "portlink::";
  if (name.starts_with(kOurNamespace)) name.erase(0, kOurNamespace.size());
  return name;
}

void Report(const std::string& message, const void* origin) {
  std::string text = message;
  if (!text.empty() && text.back() != '.') text += '.';
  std::fflush(stdout);
  std::printf("Exception %s in module %s at %08X.\n%s\r\n",
              ClassName(abi::__cxa_current_exception_type()).c_str(), ProgramFileName().c_str(),
              ImageOffset(origin), text.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunReportingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (const Exception& error) {
    Report(error.Message(), error.Origin());
  } catch (const std::exception& error) {
    Report(error.what(), nullptr);
  } catch (...) {
    // There is no message to read from an unknown type, but its class name is still reported.
    Report("", nullptr);
  }
  return 1;
}

}  // namespace portlink
