#include "resources/resources.h"

extern const MenuTemplate KarvoMenu;
extern const DialogTemplate KarvoAboutDialog;
extern const DialogTemplate KarvoWatermarkDialog;
extern const BitmapResource KarvoBitmaps[];
extern const size_t KarvoBitmapCount;

namespace {

const MenuTemplate kMenus[] = { KarvoMenu };
const DialogTemplate kDialogs[] = { KarvoAboutDialog, KarvoWatermarkDialog };

} // namespace

const ResourceTable KarvoResources = { kMenus, kDialogs, { KarvoBitmaps, KarvoBitmapCount } };
