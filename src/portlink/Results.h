// How the C interface turns the C++ side's errors into results.
#pragma once

#include <exception>
#include <new>

#include "Exception.h"
#include "portlink/portlink.h"

// Runs `work`, which returns a result; an error it raises becomes that error's code.
template <typename Work>
portlink_result Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (const Exception& error) {
    return error.Code() != PORTLINK_OK ? error.Code() : PORTLINK_ERROR_INTERNAL;
  } catch (const std::bad_alloc&) {
    return PORTLINK_ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return PORTLINK_ERROR_INTERNAL;
  }
}
