#include "ObjectHolder.h"

namespace portlink {

// The system's objects have no file whose holder a process could look up.
DWORD ExclusiveHolderOf(LPCSTR) { return 0; }
DWORD OtherHolderOf(LPCSTR) { return 0; }

}  // namespace portlink
