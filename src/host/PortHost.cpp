#include "PortHost.h"

#include "Exception.h"
#include "Port_SMDef.h"

PortHost::PortHost(const std::string& prefix) {
  if (!CreatePortObjects(prefix, programEvent_, hostEvent_, region_)) {
    throw Exception("Could not open or create the events of " + prefix + " (" +
                    std::to_string(GetLastError()) + ")");
  }
}

void PortHost::Serve(const AccessHandler& handler) {
  while (ServeOne(handler)) {
  }
}

bool PortHost::ServeOne(const AccessHandler& handler) {
  if (stopRequested_.load(std::memory_order_relaxed)) return false;
  if (WaitForSingleObject(hostEvent_->Handle(), INFINITE) != WAIT_OBJECT_0) {
    throw Exception("Waiting for the program failed (" + std::to_string(GetLastError()) + ")");
  }
  if (stopRequested_.load(std::memory_order_relaxed)) return false;
  auto& record = *static_cast<PortExchange*>(region_->FileView());
  const PortAccess access{record.Direction == kDirectionWrite, record.PortIndex, record.WriteValue,
                          record.Span};
  const std::uint8_t answer = handler(access);
  if (!access.isWrite) record.ReadValue = answer;
  if (!SetEvent(programEvent_->Handle())) {
    throw Exception("Answering the program failed (" + std::to_string(GetLastError()) + ")");
  }
  return true;
}

void PortHost::RequestStop() noexcept {
  stopRequested_.store(true, std::memory_order_relaxed);
  SetEvent(hostEvent_->Handle());
}
