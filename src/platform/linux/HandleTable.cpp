#include "HandleTable.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "KernelObject.h"
#include "LastError.h"

namespace portlink {

namespace {

// Far more than a program of the link holds (a handful); untouched slots cost no memory.
// A handle stores its slot's index plus 1, so that no handle is 0: the last index + 1
// must still fit in kSlotBits.
constexpr std::uint32_t kSlotBits = 16;
constexpr std::uint32_t kSlots = (1u << kSlotBits) - 1;
constexpr std::uint32_t kGenerationMask = 0xFFFF;

struct Slot {
  std::atomic<KernelObject*> object{nullptr};
  // Counts the slot's uses, so that a stale handle does not name the slot's next object.
  std::atomic<std::uint32_t> generation{0};
};
std::array<Slot, kSlots> slots;
std::atomic<std::uint32_t> nextSlot{0};

// Windows handles are multiples of 4 and never 0; so are these.
HANDLE Encode(std::uint32_t slot, std::uint32_t generation) {
  const std::uintptr_t value =
      ((std::uintptr_t{generation & kGenerationMask} << kSlotBits) | (slot + 1)) << 2;
  return reinterpret_cast<HANDLE>(value);
}

Slot* SlotOf(HANDLE handle, std::uint32_t& generation) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || (value & 3) != 0 || (value >> (2 + kSlotBits + 16)) != 0) return nullptr;
  const std::uintptr_t number = value >> 2;
  const std::uintptr_t slot = (number & ((std::uintptr_t{1} << kSlotBits) - 1));
  if (slot == 0) return nullptr;
  generation = static_cast<std::uint32_t>(number >> kSlotBits) & kGenerationMask;
  return &slots[slot - 1];
}

}  // namespace

HANDLE AddHandle(KernelObject* object) {
  const std::uint32_t start = nextSlot.fetch_add(1, std::memory_order_relaxed);
  for (std::uint32_t k = 0; k < kSlots; ++k) {
    const std::uint32_t index = (start + k) % kSlots;
    Slot& slot = slots[index];
    KernelObject* empty = nullptr;
    if (slot.object.load(std::memory_order_relaxed) != nullptr ||
        !slot.object.compare_exchange_strong(empty, object)) {
      continue;
    }
    const std::uint32_t generation = slot.generation.load() & kGenerationMask;
    return Encode(index, generation);
  }
  delete object;
  return FailWith(ERROR_NOT_ENOUGH_MEMORY, HANDLE{});
}

KernelObject* LookUpHandle(HANDLE handle) {
  std::uint32_t generation = 0;
  Slot* slot = SlotOf(handle, generation);
  if (slot == nullptr || (slot->generation.load() & kGenerationMask) != generation) return nullptr;
  return slot->object.load();
}

KernelObject* RemoveHandle(HANDLE handle) {
  std::uint32_t generation = 0;
  Slot* slot = SlotOf(handle, generation);
  if (slot == nullptr || (slot->generation.load() & kGenerationMask) != generation) return nullptr;
  KernelObject* object = slot->object.load();
  if (object == nullptr) return nullptr;
  // The generation moves on before the slot is free, so the handle is dead at once.
  slot->generation.fetch_add(1);
  slot->object.store(nullptr);
  return object;
}

}  // namespace portlink
