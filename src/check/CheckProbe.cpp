#include "CheckProbe.h"

#include "Exception.h"

namespace portlink {

bool CheckProbe::Open(const std::string& prefix, DWORD answerTimeoutMs) {
  Close();
  if (!link_.Open(prefix, answerTimeoutMs)) return false;
  // The objects the link has just had: the same record and events, through handles of the
  // probe's own.
  objects_ = CreatePortObjects(prefix);
  if (!objects_->HasEvents()) {
    throw Exception(WithErrorCode("Could not open the events of " + prefix, objects_->eventError),
                    objects_->eventError);
  }
  view_ = static_cast<PortExchange*>(objects_->region.FileView());
  return true;
}

void CheckProbe::Close() {
  view_ = nullptr;
  objects_.reset();
  link_.Close();
}

std::uint8_t CheckProbe::Read(std::uint16_t address, std::uint8_t mark) {
  // Before the turn, which the read's store of the turn word hands to the host with it.
  view_->ReadValue = mark;
  return link_.Read(address);
}

bool CheckProbe::AnswerArrivesUnasked(DWORD waitMs) {
  return WaitForSingleObject(objects_->programEvent.Handle(), waitMs) == WAIT_OBJECT_0;
}

}  // namespace portlink
