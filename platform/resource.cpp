/*
 * Keeps the address of one registered table, which must outlive its use, and finds entries by
 * linear scan: the first match wins, and an unknown id or no table gives null.
 */
#include "platform/resource.h"

namespace {

const ResourceTable* gTable = nullptr;

template <typename T> const T* Find(std::span<const T> items, USHORT id)
{
    for (const T& item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

} // namespace

void RegisterResources(const ResourceTable* table)
{
    gTable = table;
}

const MenuTemplate* FindMenuTemplate(USHORT id)
{
    return gTable ? Find(gTable->menus, id) : nullptr;
}

const DialogTemplate* FindDialogTemplate(USHORT id)
{
    return gTable ? Find(gTable->dialogs, id) : nullptr;
}

const BitmapResource* FindBitmapResource(USHORT id)
{
    return gTable ? Find(gTable->bitmaps, id) : nullptr;
}
