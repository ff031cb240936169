// The program's side of one port link: owns the link's objects and takes the turns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Port_SMDef.h"
#include "RoleClaim.h"

class PortLink {
 public:
  // Not open: every access raises Exception until Open succeeds.
  PortLink() = default;
  PortLink(PortLink&&) noexcept = default;
  PortLink& operator=(PortLink&&) noexcept = default;

  // Claims the program's role on the link under `prefix` (another program holding it
  // raises Exception, before anything of the link is touched), then obtains the objects.
  // False when an event could not be had; what was had is held until Close all the same.
  // A region that cannot be had raises Exception.
  // Each access then waits up to `answerTimeoutMs` for the host.
  bool Open(const std::string& prefix, DWORD answerTimeoutMs = kAnswerTimeoutMs);
  void Close();
  // After an Open that returned false: the last-error code of the event that failed.
  DWORD EventError() const { return objects_ ? objects_->eventError : ERROR_SUCCESS; }

  // One turn each: fill the record, wake the host, sleep until it answers. A host that had
  // claimed its role and is gone while an answer is due raises Exception "The port host
  // stopped", looked for once a second without an answer.
  void Write(std::uint16_t address, std::uint8_t value);
  std::uint8_t Read(std::uint16_t address);

 private:
  PortExchange& Record();
  void TakeTurn(PortExchange& record);
  void LearnWhetherTheHostClaimed();
  void CheckTheHostIsThere();

  THandledObject claim_;
  std::string prefix_;
  // Whether the host that answers has claimed its role: only then can its end be seen.
  bool hostLookedFor_ = false;
  bool hostClaimed_ = false;
  std::optional<PortObjects> objects_;
  PortExchange* view_ = nullptr;
  DWORD answerTimeoutMs_ = kAnswerTimeoutMs;
};
