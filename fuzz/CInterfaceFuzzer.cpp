// The C interface's calls in arbitrary order: a host's opens, waits, answers, stops and
// closes on one thread, a program's opens, reads, writes and closes on another, on a link
// of this process's own with time-outs of a few milliseconds. Every call returns one of
// the results portlink.h lists for it; an access handed to the host is one the program
// can make; a failed read leaves its value alone; a read that succeeds carries the answer
// the host gives for that register.
#include <portlink/portlink.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "OwnObjects.h"

namespace {

void Check(bool holds, const char* what, portlink_result result) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s (result %u: %s)\n", what, result, portlink_message(result));
    std::abort();
  }
}

bool OneOf(portlink_result result, std::initializer_list<portlink_result> listed) {
  for (portlink_result known : listed) {
    if (result == known) return true;
  }
  return false;
}

// What an open may give on Linux (portlink.h).
bool IsOpenResult(portlink_result result) {
  return OneOf(result, {PORTLINK_OK, PORTLINK_ERROR_INVALID_PARAMETER, PORTLINK_ERROR_BUSY,
                        PORTLINK_ERROR_INVALID_NAME, PORTLINK_ERROR_FILE_NOT_FOUND,
                        PORTLINK_ERROR_PATH_NOT_FOUND, PORTLINK_ERROR_TOO_MANY_OPEN_FILES,
                        PORTLINK_ERROR_ACCESS_DENIED, PORTLINK_ERROR_INVALID_HANDLE,
                        PORTLINK_ERROR_NOT_ENOUGH_MEMORY, PORTLINK_ERROR_FILE_CORRUPT});
}

constexpr std::uint16_t kAddresses[] = {PORTLINK_DATA_PORT, PORTLINK_STATUS_PORT,
                                        PORTLINK_CONTROL_PORT, 0x377, 0x37B};

// The host's answer to a read of the register at `index`: the program can tell it apart
// from the answer to a read of another register.
std::uint8_t AnswerFor(std::uint8_t index) { return static_cast<std::uint8_t>(0xA0 + index); }

// Each byte of `calls` is one call; its high bits choose the call's arguments.
void RunHost(const std::string& prefix, const std::vector<std::uint8_t>& calls) {
  portlink_host* host = nullptr;
  portlink_access access{};
  bool handedOut = false;
  const auto checkWait = [&](portlink_result result, bool answered) {
    Check(OneOf(result, {PORTLINK_OK, PORTLINK_WAIT_TIMEOUT, PORTLINK_ERROR_CANCELLED,
                         PORTLINK_ERROR_INVALID_STATE, PORTLINK_ERROR_INVALID_HANDLE,
                         PORTLINK_ERROR_GEN_FAILURE}) &&
              !(answered && result == PORTLINK_ERROR_INVALID_STATE),
          "a host's wait gave a result it does not list", result);
    if (result == PORTLINK_OK) {
      Check(access.direction <= PORTLINK_WRITE && access.port_index <= 2 &&
                access.reserved[0] == 0 && access.reserved[3] == 0,
            "the host was handed an access no program makes", result);
      handedOut = true;
      access.read_value = AnswerFor(access.port_index);
    }
  };
  for (const std::uint8_t call : calls) {
    const std::uint32_t timeoutMs = (call >> 3) % 4;
    switch (call & 7) {
      case 0: {
        if (host != nullptr) break;
        const std::uint32_t flags = (call >> 3) % 3;  // 2 is no flag of the interface
        const portlink_result result = portlink_host_open(prefix.c_str(), flags, &host);
        Check(IsOpenResult(result) && (result == PORTLINK_OK) == (host != nullptr) &&
                  (flags != 2 || result == PORTLINK_ERROR_INVALID_PARAMETER),
              "a host's open", result);
        handedOut = false;
        break;
      }
      case 1:
        portlink_host_close(host);
        host = nullptr;
        break;
      case 2:
        if (host != nullptr) checkWait(portlink_host_wait(host, timeoutMs, &access), false);
        break;
      case 3: {
        if (host == nullptr) break;
        const portlink_result result = portlink_host_answer(host, &access);
        Check(OneOf(result,
                    {PORTLINK_OK, PORTLINK_ERROR_INVALID_STATE, PORTLINK_ERROR_GEN_FAILURE}) &&
                  (result == PORTLINK_ERROR_INVALID_STATE) == !handedOut,
              "a host's answer", result);
        if (result == PORTLINK_OK) handedOut = false;
        break;
      }
      case 4:
        if (host != nullptr) {
          const portlink_result result = portlink_host_answer_and_wait(host, &access, timeoutMs);
          if (result != PORTLINK_OK) handedOut = false;  // answered, nothing new came
          checkWait(result, true);
        }
        break;
      case 5: portlink_host_request_stop(host); break;
      case 6: {
        // The interface's refusals of null arguments.
        Check(portlink_host_wait(host, 0, nullptr) ==
                  (host ? PORTLINK_ERROR_INVALID_PARAMETER : PORTLINK_ERROR_INVALID_HANDLE),
              "a host's wait into nothing", 0);
        Check(portlink_host_answer(nullptr, &access) == PORTLINK_ERROR_INVALID_HANDLE,
              "an answer of no host", 0);
        break;
      }
      default: {
        // A second host on the same link: refused while the first has the role.
        portlink_host* second = nullptr;
        const portlink_result result = portlink_host_open(prefix.c_str(), 0, &second);
        Check(IsOpenResult(result) && (host == nullptr || result == PORTLINK_ERROR_BUSY),
              "a second host's open", result);
        portlink_host_close(second);
      }
    }
  }
  portlink_host_close(host);
}

void RunProgram(const std::string& prefix, const std::vector<std::uint8_t>& calls) {
  portlink_program* program = nullptr;
  for (const std::uint8_t call : calls) {
    const std::uint16_t address = kAddresses[(call >> 3) % 5];
    const bool valid = address >= PORTLINK_DATA_PORT && address <= PORTLINK_CONTROL_PORT;
    switch (call & 7) {
      case 0: {
        if (program != nullptr) break;
        const std::uint32_t timeoutMs = (call >> 3) % 5;  // 0 is refused
        const portlink_result result = portlink_program_open(prefix.c_str(), timeoutMs, &program);
        Check(IsOpenResult(result) && (result == PORTLINK_OK) == (program != nullptr) &&
                  (timeoutMs != 0 || result == PORTLINK_ERROR_INVALID_PARAMETER),
              "a program's open", result);
        break;
      }
      case 1:
        portlink_program_close(program);
        program = nullptr;
        break;
      case 2:
      case 3:
      case 4: {
        if (program == nullptr) break;
        constexpr std::uint8_t kUntouched = 0x5A;
        std::uint8_t value = kUntouched;
        const portlink_result result = portlink_program_read(program, address, &value);
        Check(OneOf(result, {PORTLINK_OK, PORTLINK_WAIT_TIMEOUT, PORTLINK_ERROR_BROKEN_PIPE,
                             PORTLINK_ERROR_INVALID_PARAMETER, PORTLINK_ERROR_GEN_FAILURE}) &&
                  (valid || result == PORTLINK_ERROR_INVALID_PARAMETER),
              "a read", result);
        if (result != PORTLINK_OK) {
          Check(value == kUntouched, "a failed read changed its value", result);
        } else {
          Check(value == AnswerFor(static_cast<std::uint8_t>(address - PORTLINK_DATA_PORT)),
                "a read took an answer that is not its own", result);
        }
        break;
      }
      case 5:
      case 6: {
        if (program == nullptr) break;
        const portlink_result result =
            portlink_program_write(program, address, static_cast<std::uint8_t>(call));
        Check(OneOf(result, {PORTLINK_OK, PORTLINK_WAIT_TIMEOUT, PORTLINK_ERROR_BROKEN_PIPE,
                             PORTLINK_ERROR_INVALID_PARAMETER, PORTLINK_ERROR_GEN_FAILURE}) &&
                  (valid || result == PORTLINK_ERROR_INVALID_PARAMETER),
              "a write", result);
        break;
      }
      default:
        Check(portlink_program_read(program, PORTLINK_DATA_PORT, nullptr) ==
                  (program ? PORTLINK_ERROR_INVALID_PARAMETER : PORTLINK_ERROR_INVALID_HANDLE),
              "a read into nothing", 0);
    }
  }
  portlink_program_close(program);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string prefix = portlink::fuzz::OwnPrefix() + "link";
  const std::vector<std::uint8_t> hostCalls =
      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 48));
  const std::vector<std::uint8_t> programCalls = input.ConsumeBytes<std::uint8_t>(48);
  std::thread host(RunHost, prefix, hostCalls);
  RunProgram(prefix, programCalls);
  host.join();
  portlink::fuzz::AbortOnLeftovers();
  return 0;
}
