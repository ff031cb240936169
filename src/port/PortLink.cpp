#include "PortLink.h"

#include <algorithm>
#include <utility>

#include "Exception.h"

namespace {

std::uint8_t PortIndexOf(std::uint16_t address) {
  return static_cast<std::uint8_t>(address - kDataPort);
}

void CheckPortIndex(const PortExchange& record) {
  if (record.PortIndex > 2) throw Exception("Unknown port address :(((", ERROR_INVALID_PARAMETER);
}

}  // namespace

bool PortLink::Open(const std::string& prefix, DWORD answerTimeoutMs) {
  Close();
  // First, so that a second program is refused before it could take the first one's
  // answers (opening drains a pending one).
  claim_ = ClaimRole(prefix, LinkRole::Program);
  prefix_ = prefix;
  answerTimeoutMs_ = answerTimeoutMs;
  objects_ = CreatePortObjects(prefix);
  if (!objects_->HasEvents()) return false;
  view_ = static_cast<PortExchange*>(objects_->region.FileView());
  // A program that was stopped in the middle of an access leaves the host's answer to it
  // pending on the program event. Taken for the answer to our first access, it would put
  // every later answer one access behind.
  WaitForSingleObject(objects_->programEvent.Handle(), 0);
  return true;
}

void PortLink::Close() {
  view_ = nullptr;
  objects_.reset();
  claim_ = THandledObject();
  hostLookedFor_ = false;
  hostClaimed_ = false;
}

void PortLink::Write(std::uint16_t address, std::uint8_t value) {
  PortExchange& record = Record();
  record.Direction = kDirectionWrite;
  record.WriteValue = value;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
}

std::uint8_t PortLink::Read(std::uint16_t address) {
  PortExchange& record = Record();
  record.Direction = kDirectionRead;
  record.PortIndex = PortIndexOf(address);
  CheckPortIndex(record);
  TakeTurn(record);
  return record.ReadValue;
}

PortExchange& PortLink::Record() {
  if (view_ == nullptr) [[unlikely]] {
    throw Exception("The port link is not open: no access before a successful InitPort",
                    ERROR_INVALID_HANDLE);
  }
  return *view_;
}

void PortLink::TakeTurn(PortExchange& record) {
  record.Span = kSpan;
  if (!SetEvent(objects_->hostEvent.Handle())) {
    throw Exception(FailedCall{"Waking the port host failed"});
  }
  // The wait goes in slices of a second: between them, a host that stopped is noticed.
  for (DWORD waited = 0;;) {
    const DWORD slice = std::min(kHostCheckIntervalMs, answerTimeoutMs_ - waited);
    switch (WaitForSingleObject(objects_->programEvent.Handle(), slice)) {
      case WAIT_OBJECT_0:
        if (!hostLookedFor_) [[unlikely]]
          LearnWhetherTheHostClaimed();
        return;
      case WAIT_TIMEOUT:
        waited += slice;
        if (waited >= answerTimeoutMs_) {
          throw Exception(
              "The port host did not answer within " + std::to_string(answerTimeoutMs_) + " ms",
              WAIT_TIMEOUT);
        }
        CheckTheHostIsThere();
        break;
      default: throw Exception(FailedCall{"Waiting for the port host failed"});
    }
  }
}

// Once, at the first answer: the host that gave it is the one to watch.
void PortLink::LearnWhetherTheHostClaimed() {
  hostLookedFor_ = true;
  hostClaimed_ = IsRoleClaimed(prefix_, LinkRole::Host);
}

void PortLink::CheckTheHostIsThere() {
  const bool claimed = IsRoleClaimed(prefix_, LinkRole::Host);
  if (hostClaimed_ && !claimed) throw Exception("The port host stopped", ERROR_BROKEN_PIPE);
  // A host that comes later, or claims later, is watched from now on.
  hostClaimed_ = claimed;
}
