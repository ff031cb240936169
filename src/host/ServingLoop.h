// The bundled programs' serving: each access answered, then, as asked, a busy delay before
// the answer, a count for --stats and a record for --record, until a stop request.
//
//   std::optional<ServingLoop> loop = ServingLoop::Start(options);
//   if (!loop) return 1;
//   PortHost host(prefix);
//   return loop->Serve(host, [&](const PortAccess& access) { return registers.Serve(access); },
//                      "serving " + prefix);
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AnswerDelay.h"
#include "PortHost.h"
#include "PortLink.h"
#include "ServiceStats.h"
#include "TraceRecorder.h"

namespace portlink {

struct ServingOptions {
  // "port-host": it starts every line the loop says, and with the version names the
  // trace's writer.
  std::string program;
  std::optional<std::string> recordPath;  // every access served, as a pcapng trace
  // Follows the error of a trace that fails while serving: "serving goes on, unrecorded".
  std::string unrecordedNote;
  bool stats = false;  // on stop, the accesses served per register and their service time
  bool quiet = false;  // nothing said when serving starts
  long delayUs = 0;    // busy time spent on each access before answering
  long jitterUs = 0;   // plus a uniform 0..jitterUs more
};

class ServingLoop {
 public:
  // Makes the standard streams binary and opens the trace, before any link is touched:
  // a file that cannot be written is said on standard error, and there is no loop.
  static std::optional<ServingLoop> Start(ServingOptions options);

  // Serves `host`, answering each access with `answer`, until a stop request; says
  // "PROGRAM: SERVING" first, unless quiet, once a stop request reaches the host (and
  // `onward`, where `answer` hands the accesses on: StopRequestRoute). An access on
  // `onward` given up on a stop (Exception, code ERROR_CANCELLED) ends the serving, its
  // access left unanswered for the host that comes next. Then the figures of --stats. The
  // status to end with: 0, or 1 when the trace could not be written whole. Once per loop.
  int Serve(PortHost& host, const AccessHandler& answer, const std::string& serving,
            PortLink* onward = nullptr);

 private:
  ServingLoop(ServingOptions options, std::unique_ptr<TraceRecorder> recorder);
  void ServeUntilStopped(PortHost& host, const AccessHandler& answer);

  ServingOptions options_;
  std::unique_ptr<TraceRecorder> recorder_;
  // Only for a host that is slow on purpose: the reference host's answer costs no more
  // than its registers.
  std::optional<AnswerDelay> delay_;
  ServiceStats stats_;
};

}  // namespace portlink
