// The running program's file and image, as the error report names them.
#pragma once

#include <cstdint>
#include <string>

namespace portlink {

// The program file's name without its directory.
std::string ProgramFileName();

// Where `code` lies in the program image: its offset from the image's start, or 0 when
// the address is unknown or outside the program.
std::uint32_t ImageOffset(const void* code);

}  // namespace portlink
