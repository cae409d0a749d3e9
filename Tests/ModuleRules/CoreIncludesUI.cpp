// Must not build: the engine links no UI.
#include "Platform/UI/View.h"
