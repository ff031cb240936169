// Builds only where the layer's own headers are on the include path.
#include "LastError.h"

namespace portlink {

DWORD CodeOfAMissingFile() { return ErrorFromErrno(ENOENT); }

}  // namespace portlink
