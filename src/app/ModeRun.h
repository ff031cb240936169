// What every kind of run (the phases, --check, --replay) does around its own work, one way
// for all three: the results' writer and the console output, the link opened with what keeps
// it from opening said in words, the notice of a long wait, and the end (the results
// written, standard output finished, the final read). A run with arguments says more than
// the classic run, whose words stay as they are: every kind of run says the same as it.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "BenchOptions.h"
#include "LinkObservers.h"
#include "ResultsWriter.h"
#include "WaitNotice.h"
#include "WindowsApi.h"

namespace portlink {

class ModeRun {
 public:
  // Whether the run ends on a line read from standard input (unless --no-wait): the
  // benchmark run's console habit; a check or a replay ends at once.
  enum class FinalRead { UnlessNoWait, Never };

  // Opens the results' file (Exception when it cannot be written) and starts the console
  // output.
  ModeRun(const BenchOptions& options, FinalRead finalRead);
  ModeRun(const ModeRun&) = delete;
  ModeRun& operator=(const ModeRun&) = delete;
  ~ModeRun();

  const ResultsWriter& Results() const { return writer_; }

  // The notice for the link to tell of its long waits; nullptr where the run tells none
  // (the classic run, with standard error no terminal).
  WaitObserver* WaitNotice();

  // Opens the link by `open`, which hands back false when one of the link's events could
  // not be had (having said "Could not to create events...", as InitPortNamed does), whose
  // code `eventError` then gives. With arguments, what is in the way of the link is said: an
  // Exception of `open` goes on with it, and after a false it goes on standard error. False,
  // once "Could not init port..." is said.
  bool OpenLink(const std::function<bool()>& open, const std::function<DWORD()>& eventError);
  // OpenLink for the process's one link (the phases, a replay), with WaitNotice observing
  // its waits for as long as this run lives.
  bool OpenProcessLink();

  // The end of a run whose link was not opened: the final read, and the status.
  int EndUnopened() const;

  // The end of a run that did its work with `status`: the results written where they were
  // asked for (`results` is called then only), standard output finished, `afterOutput`
  // (what goes on standard error once the results are out) and the final read. The status,
  // or 1 when a run with arguments could not write its output whole.
  int Finish(const std::function<nlohmann::json()>& results, int status,
             const std::function<void()>& afterOutput = {});

 private:
  const BenchOptions& options_;
  FinalRead finalRead_;
  ResultsWriter writer_;
  portlink::WaitNotice notice_;
  std::optional<ObservedWaits> observedWaits_;
};

}  // namespace portlink
