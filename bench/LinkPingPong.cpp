/*
 * Drives a PortLink in the parent against a PortHost in the forked child, the two finding each
 * other by a common name prefix. Prepare fixes the prefix before the fork; after it each process
 * has its own copy of the object, with host_ filled in the server and link_ opened in the driver.
 */
#include "LinkPingPong.h"

#include <unistd.h>

#include <string>

#include "AnswerDelay.h"
#include "PortHost.h"
#include "PortLink.h"
#include "RegisterModel.h"

namespace portlink {

namespace {

class PortLinkPingPong final : public PingPong {
 public:
  const char* Name() const override { return kPortLinkName; }
  void Prepare() override {
    // Together with the pid, the count gives each row its own prefix: process 4711 uses
    // bench4711_1, then bench4711_2.
    static int rows = 0;
    prefix_ = "bench" + std::to_string(getpid()) + "_" + std::to_string(++rows);
  }
  void StartServer() override {
    host_ = std::make_unique<PortHost>(prefix_);
    // Built once, it reads work_ at each access, so ServeOne sets work_ before serving.
    handler_ = [this](const PortAccess& access) {
      BusyFor(work_);
      return registers_.Serve(access);
    };
  }
  // As port-bench's link: off the host's CPU where its mask allows.
  bool StartDriver() override {
    link_.MayMoveOffHostsCpu(true);
    return link_.Open(prefix_);
  }
  void ServeOne(std::chrono::nanoseconds work) override {
    work_ = work;
    host_->ServeOne(handler_);
  }
  // Writes and reads in turn, as the benchmark's last phase does.
  void RoundTrip() override {
    // Access 1 writes 1, access 2 reads, access 3 writes 3; the cast keeps the low byte, so access
    // 257 writes 1 again.
    if ((++accesses_ & 1) != 0) {
      link_.Write(kDataPort, static_cast<std::uint8_t>(accesses_));
    } else {
      static_cast<void>(link_.Read(kDataPort));
    }
  }
  // The server leaves through _exit, which runs no destructors, so the host is destroyed here.
  void FinishServer() override { host_.reset(); }
  void Finish() override { link_.Close(); }

 private:
  std::string prefix_;
  std::unique_ptr<PortHost> host_;
  PortLink link_;
  RegisterModel registers_;
  AccessHandler handler_;
  std::chrono::nanoseconds work_{0};
  unsigned accesses_ = 0;
};

}  // namespace

std::unique_ptr<PingPong> MakePortLinkPingPong() { return std::make_unique<PortLinkPingPong>(); }

}  // namespace portlink
