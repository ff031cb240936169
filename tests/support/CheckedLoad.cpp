/*
 * Starts the checking host, writes and reads back a changing byte through the port, and gathers
 * wrong answers, memory growth and the host's own report. If the host or the link does not come
 * up, the result keeps its defaults, with zero accesses.
 */
#include "CheckedLoad.h"

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "Port_SMDef.h"

namespace portlink {

CheckedLoadResult RunCheckedLoad(const std::string& prefix, long accesses) {
  CheckedLoadResult result;
  ChildProcess host({kCheckingHost, prefix});
  if (host.ReadLine() != "ready" || !InitPortNamed(prefix)) return result;
  long hostKib = 0;
  long programKib = 0;
  for (long pair = 1; pair <= accesses / 2; ++pair) {
    // Wraps at 256, so pair 257 writes 1 again; neighbouring pairs still differ, which exposes a
    // stale answer.
    const auto value = static_cast<std::uint8_t>(pair);
    WritePort(kDataPort, value);
    if (ReadPort(kDataPort) != value) ++result.wrongAnswers;
    result.accesses += 2;
    // A pair is two accesses, so this is one tenth of the load: with 1000 accesses, pair 50 of
    // 500. Memory taken while warming up is left out of the growth. Below 20 accesses no baseline
    // is taken and the growth is the whole size.
    if (pair == accesses / 20) {
      hostKib = host.ResidentKib();
      programKib = ChildProcess::OwnResidentKib();
    }
  }
  result.hostGrowthKib = host.ResidentKib() - hostKib;
  result.programGrowthKib = ChildProcess::OwnResidentKib() - programKib;
  ClosePort();
  host.CloseInput();
  result.hostReport = host.ReadLine().value_or("no report");
  return result;
}

}  // namespace portlink
