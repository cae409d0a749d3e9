// Must not build: the application model links no UI.
#include "Platform/UI/View.h"
