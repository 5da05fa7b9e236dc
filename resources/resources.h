// The program's resource table: menu 301, the dialog templates, the
// bitmaps and the icon.
#pragma once

#include "platform/resource.h"

extern const ResourceTable KarvoResources;
