#include "ModeRun.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Console.h"
#include "LinkFaults.h"
#include "Port_SMDef.h"

namespace portlink {

ModeRun::ModeRun(const BenchOptions& options, FinalRead finalRead)
    : options_(options),
      finalRead_(finalRead),
      writer_(options.jsonPath),
      notice_(options.prefix, options.withArguments) {
  // A run with arguments ends with its status and a word when its output cannot be
  // written; logs get each line as it is written.
  StartConsoleOutput({.silent = writer_.ToStandardOutput(),
                      .eachLineAtOnce = !options.progress,
                      .unwritableIsError = options.withArguments});
}

ModeRun::~ModeRun() = default;

WaitObserver* ModeRun::WaitNotice() {
  // The classic run's standard output stays as it is; a user at a terminal still learns
  // what it waits for.
  const bool told = options_.withArguments || isatty(fileno(stderr)) != 0;
  return told ? &notice_ : nullptr;
}

bool ModeRun::OpenLink(const std::function<bool()>& open,
                       const std::function<DWORD()>& eventError) {
  // The classic run's report keeps its form.
  const bool opened = options_.withArguments ? ExplainingLinkFaults(options_.prefix, open) : open();
  if (opened) return true;
  if (options_.withArguments) {
    if (const std::string why = ExplainLinkFault(options_.prefix, eventError()); !why.empty()) {
      std::fprintf(stderr, "port-bench: %s\n", why.c_str());
    }
  }
  if (writer_.ToStandardOutput()) {
    std::fputs("Could not init port...\r\n", stderr);
  } else {
    WriteLine("Could not init port...");
  }
  return false;
}

bool ModeRun::OpenProcessLink() {
  return OpenLink(
      [&] {
        if (!InitPortNamed(options_.prefix, options_.timeoutMs, writer_.Messages())) return false;
        observedWaits_.emplace(WaitNotice());
        return true;
      },
      PortEventError);
}

int ModeRun::EndUnopened() const {
  if (finalRead_ == FinalRead::UnlessNoWait && !options_.noWait) ReadLine(stdin);
  return options_.withArguments ? 1 : 0;
}

int ModeRun::Finish(const std::function<nlohmann::json()>& results, int status,
                    const std::function<void()>& afterOutput) {
  if (writer_.Asked()) writer_.Write(results());
  // A run with arguments tells its caller when its output did not get out whole.
  if (options_.withArguments && !FinishStandardOutput()) return 1;
  if (afterOutput) afterOutput();
  if (finalRead_ == FinalRead::UnlessNoWait && !options_.noWait) ReadLine(stdin);
  return status;
}

}  // namespace portlink
