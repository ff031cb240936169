#include "PortHost.h"

#include "Exception.h"

PortHost::PortHost(const std::string& prefix)
    : claim_(ClaimRole(prefix, LinkRole::Host)), objects_(CreatePortObjects(prefix)) {
  if (!objects_.HasEvents()) {
    throw Exception(
        WithErrorCode("Could not open or create the events of " + prefix, objects_.eventError));
  }
}

void PortHost::Serve(const AccessHandler& handler) {
  while (ServeOne(handler)) {}
}

bool PortHost::ServeOne(const AccessHandler& handler) {
  if (stopRequested_.load(std::memory_order_relaxed)) return false;
  if (WaitForSingleObject(objects_.hostEvent.Handle(), INFINITE) != WAIT_OBJECT_0) {
    throw Exception(WithLastError("Waiting for the program failed"));
  }
  if (stopRequested_.load(std::memory_order_relaxed)) return false;
  auto& record = *static_cast<PortExchange*>(objects_.region.FileView());
  const PortAccess access{record.Direction == kDirectionWrite, record.PortIndex, record.WriteValue,
                          record.Span};
  const std::uint8_t answer = handler(access);
  if (!access.isWrite) record.ReadValue = answer;
  if (!SetEvent(objects_.programEvent.Handle())) {
    throw Exception(WithLastError("Answering the program failed"));
  }
  return true;
}

void PortHost::RequestStop() noexcept {
  stopRequested_.store(true, std::memory_order_relaxed);
  SetEvent(objects_.hostEvent.Handle());
}
