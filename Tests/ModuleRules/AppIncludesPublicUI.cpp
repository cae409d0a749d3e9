// Must build: the application sees every public UI header.
#include "PublicUIHeaders.h"
