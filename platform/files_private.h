// Shared inside platform/ only.
#pragma once

#include "platform/types.h"

// The descriptor behind an open handle, or -1.
int FileDescriptor(HFILE file);
