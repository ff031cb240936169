#include "PortLink.h"

#include <utility>

#include "Exception.h"

namespace {

std::uint8_t PortIndexOf(std::uint16_t address) {
  return static_cast<std::uint8_t>(address - kDataPort);
}

void CheckPortIndex(const PortExchange& record) {
  if (record.PortIndex > 2) throw Exception("Unknown port address :(((");
}

}  // namespace

bool PortLink::Open(const std::string& prefix, DWORD answerTimeoutMs) {
  view_ = nullptr;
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
    throw Exception("The port link is not open: no access before a successful InitPort");
  }
  return *view_;
}

void PortLink::TakeTurn(PortExchange& record) {
  record.Span = kSpan;
  if (!SetEvent(objects_->hostEvent.Handle())) {
    throw Exception(WithLastError("Waking the port host failed"));
  }
  switch (WaitForSingleObject(objects_->programEvent.Handle(), answerTimeoutMs_)) {
    case WAIT_OBJECT_0: return;
    case WAIT_TIMEOUT:
      throw Exception("The port host did not answer within " + std::to_string(answerTimeoutMs_) +
                      " ms");
    default: throw Exception(WithLastError("Waiting for the port host failed"));
  }
}
