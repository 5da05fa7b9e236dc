/*
 * Copies the menu and dialog templates defined elsewhere into local arrays and publishes them,
 * with the bitmaps, as KarvoResources.
 */
#include "resources/resources.h"

extern const MenuTemplate KarvoMenu;
extern const DialogTemplate KarvoAboutDialog;
extern const DialogTemplate KarvoWatermarkDialog;
extern const DialogTemplate KarvoOpenDialog;
extern const DialogTemplate KarvoOutputFileDialog;
extern const BitmapResource KarvoBitmaps[];
// The bitmap array is declared without a bound, so its length has to come separately.
extern const size_t KarvoBitmapCount;

namespace {

const MenuTemplate kMenus[] = { KarvoMenu };
const DialogTemplate kDialogs[] = { KarvoOpenDialog, KarvoAboutDialog, KarvoOutputFileDialog, KarvoWatermarkDialog };

} // namespace

const ResourceTable KarvoResources = { kMenus, kDialogs, { KarvoBitmaps, KarvoBitmapCount } };
