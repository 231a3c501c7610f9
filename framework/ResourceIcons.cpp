/*
 * Turns numeric icon kinds into QIcon objects that are built once from a table of resource paths.
 * The first call of instance runs the constructor, which registers the resources, stores an empty
 * icon under kind 0 and then adds one icon for each table row. From then on the hash is only read,
 * and resourceIcon is a shortcut to that lookup.
 */
#include "ResourceIcons.h"

#include "FileIcon.h"
#include "Themes.h"

namespace {

// Slots left out of a row's braces are null pointers, so a row with one larger image has a null
// second slot and one with {} has two.
struct IconRow {
    quint32 kind;
    const char* base;
    const char* larger[2]; // further sizes
    const char* selected;  // image for the selected mode
};

// Kinds may leave gaps, as between 18 and 26, but must not repeat: a later row would replace the
// earlier one in the hash. Different kinds may share images, as 14 and 15 do.
const IconRow kIcons[] = {
    {1, ":/explorer/folder/closed", {}, ":/explorer/folder/open"},
    {2, ":/docs/file", {}, nullptr},
    {3, ":/docs/file_sys", {}, nullptr},
    {4, ":/disk/drive", {":/disk/48/drive"}, nullptr},
    {5, ":/disk/drive_warning", {":/disk/48/warning"}, nullptr},
    {6, ":/disk/device", {":/disk/48/device"}, nullptr},
    {7, ":/disk/error", {":/disk/48/error"}, nullptr},
    {8, ":/disk/warning", {":/disk/48/warning"}, nullptr},
    {9, ":/disk/floppy", {":/disk/48/floppy"}, nullptr},
    {10, ":/disk/cd_dvd", {":/disk/48/cd_dvd"}, nullptr},
    {11, ":/disk/removable", {":/disk/48/removable"}, nullptr},
    {12, ":/disk/virtual", {":/disk/48/virtual"}, nullptr},
    {13, ":/disk/image", {":/disk/48/image"}, nullptr},
    {14, ":/disk/array", {":/disk/48/array"}, nullptr},
    {15, ":/disk/array", {":/disk/48/array"}, nullptr},
    {16, ":/disk/virtual", {":/disk/48/virtual"}, nullptr},
    {17, ":/disk/windows", {":/disk/48/windows"}, nullptr},
    {18, ":/disk/ssd", {":/disk/32/ssd", ":/disk/48/ssd"}, nullptr},
    {26, ":/part/default", {":/part/48/default"}, nullptr},
    {27, ":/part/deleted", {":/part/48/deleted"}, nullptr},
    {28, ":/part/virt", {":/part/48/virt"}, nullptr},
    {29, ":/part/unalloc", {":/part/48/unalloc"}, nullptr},
    {30, ":/part/warning", {":/part/48/warning"}, nullptr},
    {40, ":/tools/log", {":/tools/32/log"}, nullptr},
    {41, ":/tools/about", {":/tools/32/about"}, nullptr},
    {42, ":/explorer/folder/blue_closed", {}, ":/explorer/folder/blue"},
    {43, ":/explorer/folder/cubes", {}, nullptr},
    {44, ":/explorer/folder/data", {}, nullptr},
    {45, ":/explorer/folder/clock", {}, nullptr},
    {46, ":/process/default", {":/process/48/default"}, nullptr},
    {47, ":/process/ok", {":/process/48/ok"}, nullptr},
    {48, ":/process/run", {":/process/48/run"}, nullptr},
    {49, ":/process/pause", {":/process/48/pause"}, nullptr},
    {50, ":/process/stop", {":/process/48/stop"}, nullptr},
    {51, ":/process/warning", {":/process/48/warning"}, nullptr},
    {52, ":/process/error", {":/process/48/error"}, nullptr},
    {53, ":/processes/default", {":/processes/48/default"}, nullptr},
};

}

const ResourceIcons& ResourceIcons::instance()
{
    // Built on the first call instead of at program load, and the language guarantees a single
    // construction even if threads race here.
    static const ResourceIcons icons;
    return icons;
}

ResourceIcons::ResourceIcons()
{
    registerThemeResources();
    registerIconResources();
    // Fallback for unknown kinds. No row uses kind 0, so the loop leaves it empty.
    m_icons.insert(0, QIcon());
    for (const IconRow& row : kIcons) {
        // Each image keeps its own size and mode; none is read before it is drawn.
        QIcon icon = fileIcon(QLatin1String(row.base));
        for (const char* larger : row.larger) {
            if (larger)
                icon.addFile(QLatin1String(larger), QSize(), QIcon::Normal, QIcon::Off);
        }
        if (row.selected)
            icon.addFile(QLatin1String(row.selected), QSize(), QIcon::Selected, QIcon::Off);
        m_icons.insert(row.kind, icon);
    }
}

QIcon ResourceIcons::icon(quint32 kind) const
{
    // Kind 19, for example, has no row and gives the empty icon.
    return m_icons.value(kind, m_icons.value(0));
}

QIcon resourceIcon(quint32 kind)
{
    return ResourceIcons::instance().icon(kind);
}
