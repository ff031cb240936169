// This process's handles: a HANDLE is a number that names a slot of this table, never the
// object's address, so that a handle used after its close finds an empty slot (or a slot
// of a later object under another generation) instead of freed memory.
#pragma once

#include "WindowsApi.h"

namespace portlink {

struct KernelObject;

// Gives `object` a handle, or nullptr (ERROR_NOT_ENOUGH_MEMORY, the object deleted) when
// every slot is taken.
HANDLE AddHandle(KernelObject* object);

// The object behind a live handle, else nullptr. Lock-free and free of system calls: safe
// in a signal handler.
KernelObject* LookUpHandle(HANDLE handle);

// Empties the handle's slot and hands back its object for the caller to delete; nullptr
// for a handle that is not live.
KernelObject* RemoveHandle(HANDLE handle);

}  // namespace portlink
