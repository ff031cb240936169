#include "PortHost.h"

#include "Exception.h"
#include "WaitSpin.h"

PortHost::PortHost(const std::string& prefix, HostWaits waits)
    : claim_(ClaimRole(prefix, LinkRole::Host)), objects_(CreatePortObjects(prefix)) {
  if (!objects_.HasEvents()) {
    throw Exception(
        WithErrorCode("Could not open or create the events of " + prefix, objects_.eventError),
        objects_.eventError);
  }
  if (waits == HostWaits::Sleep) SetEventWaitsSpin(objects_.hostEvent.Handle(), FALSE);
}

void PortHost::Serve(const AccessHandler& handler) {
  while (ServeOne(handler)) {}
}

bool PortHost::ServeOne(const AccessHandler& handler) {
  PortAccess access{};
  if (WaitForAccess(INFINITE, access) != NextAccess::Arrived) return false;
  Answer(handler(access));
  return true;
}

NextAccess PortHost::WaitForAccess(DWORD timeoutMs, PortAccess& access) {
  if (stopRequested_.load(std::memory_order_relaxed)) return NextAccess::Stopped;
  if (answerDue_)
    throw Exception("The access waiting for its answer was not answered", ERROR_INVALID_STATE);
  switch (WaitForSingleObject(objects_.hostEvent.Handle(), timeoutMs)) {
    case WAIT_OBJECT_0: break;
    case WAIT_TIMEOUT: return NextAccess::TimedOut;
    default: throw Exception(FailedCall{"Waiting for the program failed"});
  }
  if (stopRequested_.load(std::memory_order_relaxed)) return NextAccess::Stopped;
  const PortExchange& record = Record();
  access = PortAccess{record.Direction == kDirectionWrite, record.PortIndex, record.WriteValue,
                      record.Span};
  answerDue_ = true;
  return NextAccess::Arrived;
}

void PortHost::Answer(std::uint8_t readValue) {
  if (!answerDue_) throw Exception("No access is waiting for an answer", ERROR_INVALID_STATE);
  PortExchange& record = Record();
  if (record.Direction != kDirectionWrite) record.ReadValue = readValue;
  answerDue_ = false;
  if (!SetEvent(objects_.programEvent.Handle())) {
    throw Exception(FailedCall{"Answering the program failed"});
  }
}

void PortHost::RequestStop() noexcept {
  stopRequested_.store(true, std::memory_order_relaxed);
  SetEvent(objects_.hostEvent.Handle());
}

PortExchange& PortHost::Record() const {
  return *static_cast<PortExchange*>(objects_.region.FileView());
}
