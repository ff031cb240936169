// What the tap answers its program: each access made, unchanged, on the onward link, and
// its host's answer handed back.
#pragma once

#include <cstdint>

#include "PortHost.h"
#include "PortLink.h"

namespace portlink {

// Makes `access` on `onward` with the program's Span and gives back the answer (0 for a
// write). An access to a register the link does not have (a port index above 2, which a
// program that fills the record itself can send) cannot be made on the onward link: it
// goes no further and gets what port-host answers it. Raises what the onward access raises;
// after PortLink::RequestStop, Exception with code ERROR_CANCELLED.
std::uint8_t HandOn(PortLink& onward, const PortAccess& access);

}  // namespace portlink
