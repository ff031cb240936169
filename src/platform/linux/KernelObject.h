// What a HANDLE points to: this process's hold on one named object.
#pragma once

#include <cstdint>
#include <type_traits>

#include "HandleTable.h"
#include "NamedObject.h"
#include "WindowsApi.h"

namespace portlink {

struct KernelObject {
  KernelObject(ObjectKind objectKind, NamedObjectFile objectFile)
      : kind(objectKind), file(std::move(objectFile)) {}
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  const ObjectKind kind;
  NamedObjectFile file;
};

// The object behind `handle` when it is a live object of that kind, else nullptr.
template <typename Object>
Object* ObjectOf(HANDLE handle) {
  KernelObject* object = LookUpHandle(handle);
  if (object == nullptr) return nullptr;
  if constexpr (std::is_same_v<Object, KernelObject>) {
    return object;
  } else {
    return object->kind == Object::kKind ? static_cast<Object*>(object) : nullptr;
  }
}

}  // namespace portlink
