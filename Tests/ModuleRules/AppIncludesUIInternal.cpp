// Must not build: the UI layer's internal headers are its own.
#include "Platform/UI/Internal/TextLine.h"
