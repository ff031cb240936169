// program-helper PREFIX TIMEOUT_MS: a program on libportlink that makes accesses on
// command, one line in, one line out, so that a test can end it between any two:
//   read ADDRESS          -> "ok VALUE" or "fail CODE"
//   write ADDRESS VALUE   -> "ok" or "fail CODE"
//   close                 -> "ok" (the link is let go of; the helper goes on reading)
// Addresses and values are decimal or 0x-hexadecimal. It says "ready" once the link is
// open, and ends when its input ends.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "StandardStreams.h"
#include "portlink/portlink.h"

namespace {

std::uint32_t NumberOf(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

std::string Failed(portlink_result result) { return "fail " + std::to_string(result); }

std::string Run(portlink_program*& program, const std::string& line) {
  std::istringstream words(line);
  std::string command, address, value;
  words >> command >> address >> value;
  if (command == "close") {
    portlink_program_close(program);
    program = nullptr;
    return "ok";
  }
  if (command == "read") {
    std::uint8_t read = 0;
    const portlink_result result =
        portlink_program_read(program, static_cast<std::uint16_t>(NumberOf(address)), &read);
    return result == PORTLINK_OK ? "ok " + std::to_string(read) : Failed(result);
  }
  if (command == "write") {
    const portlink_result result =
        portlink_program_write(program, static_cast<std::uint16_t>(NumberOf(address)),
                               static_cast<std::uint8_t>(NumberOf(value)));
    return result == PORTLINK_OK ? "ok" : Failed(result);
  }
  return "fail unknown command";
}

}  // namespace

int main(int argc, char** argv) {
  portlink::UseBinaryStandardStreams();
  if (argc != 3) return 2;
  portlink_program* program = nullptr;
  const portlink_result opened = portlink_program_open(argv[1], NumberOf(argv[2]), &program);
  if (opened != PORTLINK_OK) {
    std::cout << Failed(opened) << std::endl;
    return 1;
  }
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);)
    std::cout << Run(program, line) << std::endl;
  portlink_program_close(program);
  return 0;
}
