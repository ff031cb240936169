// The port link itself: WritePort and ReadPort against the reference host's serving loop.
#pragma once

#include <memory>

#include "PingPong.h"

namespace portlink {

inline constexpr const char* kPortLinkName = "port link";

std::unique_ptr<PingPong> MakePortLinkPingPong();

}  // namespace portlink
