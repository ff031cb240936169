// The tap's answers: a program that fills the record itself (any direction byte, any port
// index, any value) makes its accesses through port-tap's serving (HandOn, on a host side
// and an onward link of this process's own) to a host with port-host's register model.
// Every access is answered, and every read is answered what port-host itself answers,
// registers the link does not have included.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HandOn.h"
#include "OwnObjects.h"
#include "PortHost.h"
#include "PortLink.h"
#include "PortObjects.h"
#include "RegisterModel.h"

namespace {

// Far beyond an answer of this process's own threads, and within libFuzzer's -timeout.
constexpr portlink::DWORD kAnswerBoundMs = 5000;
constexpr std::size_t kMaxAccesses = 64;
constexpr std::uint8_t kUntouched = 0x5A;

void Check(bool holds, const char* what, std::size_t access) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s (access %zu)\n", what, access);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portlink;
  FuzzedDataProvider input(data, size);
  const std::string tapped = fuzz::OwnPrefix() + "tapped";
  const std::string onward = fuzz::OwnPrefix() + "onward";
  {
    PortHost host(onward, HostWaits::Sleep);
    PortLink onwardLink;
    Check(onwardLink.Open(onward, kAnswerBoundMs), "the onward link did not open", 0);
    PortHost tap(tapped, HostWaits::Sleep);
    RegisterModel registers;
    std::thread hostSide(
        [&] { host.Serve([&](const PortAccess& a) { return registers.Serve(a); }); });
    std::thread tapSide(
        [&] { tap.Serve([&](const PortAccess& access) { return HandOn(onwardLink, access); }); });

    // What port-host answers the same accesses.
    RegisterModel reference;
    {
      const PortObjects program = CreatePortObjects(tapped);
      auto& record = *static_cast<PortExchange*>(program.region.FileView());
      for (std::size_t made = 1; made <= kMaxAccesses && input.remaining_bytes() >= 3; ++made) {
        record.Direction = input.ConsumeIntegral<std::uint8_t>();
        record.PortIndex = input.ConsumeIntegral<std::uint8_t>();
        record.WriteValue = input.ConsumeIntegral<std::uint8_t>();
        record.ReadValue = kUntouched;
        record.Span = kSpan;
        const PortAccess access{record.Direction == kDirectionWrite, record.PortIndex,
                                record.WriteValue, record.Span};
        const std::uint8_t expected = access.isWrite ? kUntouched : reference.Serve(access);
        if (access.isWrite) reference.Serve(access);
        Check(SetEvent(program.hostEvent.Handle()) != FALSE, "the tap could not be woken", made);
        Check(WaitForSingleObject(program.programEvent.Handle(), kAnswerBoundMs) == WAIT_OBJECT_0,
              "the tap did not answer", made);
        Check(record.ReadValue == expected, "the tap answered otherwise than port-host", made);
      }
    }
    tap.RequestStop();
    tapSide.join();
    host.RequestStop();
    hostSide.join();
  }
  fuzz::AbortOnLeftovers();
  return 0;
}
