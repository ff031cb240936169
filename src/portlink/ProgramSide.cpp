// The C interface's program side: a PortLink behind a handle.
#include <memory>

#include "PortLink.h"
#include "Results.h"
#include "portlink/portlink.h"

// The handles of the interface are its own global types, as the header declares them.
struct portlink_program {
  portlink::PortLink link;
};

namespace portlink {

namespace {

static_assert(PORTLINK_DATA_PORT == kDataPort && PORTLINK_STATUS_PORT == kStatusPort &&
              PORTLINK_CONTROL_PORT == kControlPort);

bool IsPortAddress(std::uint16_t address) { return PortRegister::IsServedAddress(address); }

}  // namespace

}  // namespace portlink

extern "C" portlink_result portlink_program_open(const char* prefix,
                                                 std::uint32_t answer_timeout_ms,
                                                 portlink_program** program) {
  if (program != nullptr) *program = nullptr;
  if (program == nullptr || answer_timeout_ms == 0) return PORTLINK_ERROR_INVALID_PARAMETER;
  if (const portlink_result invalid = portlink::CheckPrefix(prefix)) return invalid;
  return portlink::Guarded([&]() -> portlink_result {
    auto opened = std::make_unique<portlink_program>();
    if (!opened->link.Open(prefix, answer_timeout_ms)) {
      // A failure that came without a code is still a failure.
      const portlink_result error = opened->link.EventError();
      return error != PORTLINK_OK ? error : PORTLINK_ERROR_INTERNAL;
    }
    *program = opened.release();
    return PORTLINK_OK;
  });
}

extern "C" portlink_result portlink_program_write(portlink_program* program, std::uint16_t address,
                                                  std::uint8_t value) {
  if (program == nullptr) return PORTLINK_ERROR_INVALID_HANDLE;
  // The link itself looks at the low byte only, as the bundled program does.
  if (!portlink::IsPortAddress(address)) return PORTLINK_ERROR_INVALID_PARAMETER;
  return portlink::Guarded([&]() -> portlink_result {
    program->link.Write(address, value);
    return PORTLINK_OK;
  });
}

extern "C" portlink_result portlink_program_read(portlink_program* program, std::uint16_t address,
                                                 std::uint8_t* value) {
  if (program == nullptr) return PORTLINK_ERROR_INVALID_HANDLE;
  if (!portlink::IsPortAddress(address) || value == nullptr)
    return PORTLINK_ERROR_INVALID_PARAMETER;
  return portlink::Guarded([&]() -> portlink_result {
    *value = program->link.Read(address);
    return PORTLINK_OK;
  });
}

extern "C" void portlink_program_close(portlink_program* program) { delete program; }
