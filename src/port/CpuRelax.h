// One round of a spin: tells the CPU that this thread waits, so it yields to its sibling.
#pragma once

namespace portlink {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace portlink
