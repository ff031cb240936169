#include "CheckedLoad.h"

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "HelperPaths.h"
#include "Port_SMDef.h"

namespace {

long ResidentKib(const std::string& process) {
  std::ifstream status("/proc/" + process + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

CheckedLoadResult RunCheckedLoad(const std::string& prefix, long accesses) {
  CheckedLoadResult result;
  ChildProcess host({kCheckingHost, prefix});
  if (host.ReadLine() != "ready" || !InitPortNamed(prefix)) return result;
  const std::string hostPid = std::to_string(host.Pid());
  long hostKib = 0;
  long programKib = 0;
  for (long pair = 1; pair <= accesses / 2; ++pair) {
    const auto value = static_cast<std::uint8_t>(pair);
    WritePort(kDataPort, value);
    if (ReadPort(kDataPort) != value) ++result.wrongAnswers;
    result.accesses += 2;
    if (pair == accesses / 20) {
      hostKib = ResidentKib(hostPid);
      programKib = ResidentKib("self");
    }
  }
  result.hostGrowthKib = ResidentKib(hostPid) - hostKib;
  result.programGrowthKib = ResidentKib("self") - programKib;
  ClosePort();
  host.CloseInput();
  result.hostReport = host.ReadLine().value_or("no report");
  return result;
}
