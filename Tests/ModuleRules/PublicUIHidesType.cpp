// Must not build: the public UI headers bring no type of the libraries the
// layer wraps, so product code cannot draw or lay out text past it.
#include "PublicUIHeaders.h"

ZEVRO_PROBED_TYPE* handle = nullptr;
