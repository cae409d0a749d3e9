// Must not build: the base platform library has no audio.
#include "Platform/HAL/AudioHardware.h"
