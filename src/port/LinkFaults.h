// Errors of opening a link that say what is in the way and what to do: the file at one of
// the link's names, its owner and mode, a read-only or full file system.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Exception.h"

namespace portlink {

// What is in the way of the link's objects under `prefix` after a failure with `code`;
// empty when nothing is found to say.
std::string ExplainLinkFault(const std::string& prefix, std::uint32_t code);

// `error` with that explanation after its message, and its code; `error` itself when there
// is nothing to add.
Exception ExplainedLinkError(const Exception& error, const std::string& prefix);

// Runs `open` (which opens the link under `prefix`); an Exception it raises goes on
// explained.
template <typename Open>
auto ExplainingLinkFaults(const std::string& prefix, Open&& open) -> decltype(open()) {
  try {
    return std::forward<Open>(open)();
  } catch (const Exception& error) {
    throw ExplainedLinkError(error, prefix);
  }
}

}  // namespace portlink
