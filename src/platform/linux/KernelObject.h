// What a HANDLE points to: this process's hold on one named object.
#pragma once

#include <cstdint>
#include <type_traits>

#include "NamedObject.h"
#include "WindowsApi.h"

struct KernelObject {
  KernelObject(ObjectKind objectKind, NamedObjectFile objectFile)
      : kind(objectKind), file(std::move(objectFile)) {}
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() { tag = 0; }

  // Lets a call refuse a handle that is no live object of ours with ERROR_INVALID_HANDLE.
  static constexpr std::uint32_t kLiveTag = 0x6B6F626A;
  std::uint32_t tag = kLiveTag;
  const ObjectKind kind;
  NamedObjectFile file;
};

// The object behind `handle` when it is a live object of that kind, else nullptr.
template <typename Object>
Object* ObjectOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      handle->tag != KernelObject::kLiveTag) {
    return nullptr;
  }
  if constexpr (std::is_same_v<Object, KernelObject>) {
    return handle;
  } else {
    return handle->kind == Object::kKind ? static_cast<Object*>(handle) : nullptr;
  }
}
