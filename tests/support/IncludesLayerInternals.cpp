// Builds only where the layer's own headers are on the include path.
#include "LastError.h"

DWORD CodeOfAMissingFile() { return ErrorFromErrno(ENOENT); }
