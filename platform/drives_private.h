// Shared inside platform/ only.
#pragma once

#include "platform/types.h"

#include <string>

// The Linux directory of the current drive's current directory, and
// whether that is the drive's root. Fails with ERROR_INVALID_DRIVE when
// the current drive has been unmapped.
USHORT CurrentHostDirectory(std::string* hostPath, bool* atRoot);
