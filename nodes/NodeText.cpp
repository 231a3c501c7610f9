#include "NodeText.h"

#include "Kernel/CDevice.h"
#include "NodeProperties.h"
#include "Property.h"
#include "TextFunctions.h"
#include "Themes.h"

#include <QLocale>
#include <QPixmap>
#include <QtEndian>

CDevice* deviceOfStorage(cStorage* storage)
{
    return storage ? dynamic_cast<CDevice*>(storage->GetDevice()) : nullptr;
}

CPartMan* partManOf(CDevice* device)
{
    return device ? device->GetPartMan() : nullptr;
}

QColor nodeColor(const char* name)
{
    return ThemePalette::current().color(QStringLiteral("node/") + QLatin1String(name));
}

QString shortDateTime(const QDateTime& time)
{
    return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : QString();
}

QIcon disabledIcon(const QIcon& icon)
{
    return QIcon(icon.pixmap(16, 16, QIcon::Disabled));
}

const NodeColumnSet& folderColumns()
{
    static const NodeColumnSet set = makeColumnSet(
        {{2, 250, AlignLeft, true}, {28, 70, AlignLeft, false}, {33, 30, AlignRight, false},
         {32, 70, AlignLeft, true}, {18, 80, AlignRight, true}, {23, 120, AlignLeft, true},
         {24, 120, AlignLeft, false}, {22, 120, AlignLeft, true}, {25, 70, AlignLeft, true},
         {26, 30, AlignRight, true}, {27, 30, AlignRight, false}, {4, 0, AlignLeft, true}},
        NodePropertyId::Title);
    return set;
}

void addEntryLayoutRows(PropertyItem* group, const QByteArray& layout, bool withType)
{
    if (layout.size() < 28)
        return;
    const auto* bytes = reinterpret_cast<const uchar*>(layout.constData());
    const qint64 position = qFromLittleEndian<qint64>(bytes + 12);
    const qint64 length = qFromLittleEndian<qint64>(bytes + 20);
    group->addItem(nodeTr("File Entry Position"), formatBytes(quint64(position)),
                   nodeTr("File table entry position on volume in bytes"), PropertyItem::Normal);
    group->addItem(nodeTr("File Entry Length"), QString::number(length), nodeTr("File table entry length in bytes"),
                   PropertyItem::Normal);
    if (withType && layout.size() >= 32)
        group->addItem(nodeTr("File Entry Type"), QString::number(qFromLittleEndian<quint32>(bytes + 28)));
}

void addIntegrityInfo(PropertyItem* parent, quint32 stateFlags)
{
    if (!stateFlags)
        return;
    struct Row {
        quint32 bit;
        const char* title;
        const char* description;
    };
    static const Row rows[] = {
        {0x1, "File Name Symbols", "File or folder name contains invalid characters (symbols)"},
        {0x2, "File Attributes", nullptr},
        {0x4, "Size", "File or folder size validity"},
        {0x8, "First Cluster", nullptr},
        {0x10, "First Cluster Duplicate",
         "First cluster of file or folder has been matched if one of the parent's first cluster"},
        {0x40, "Cluster Chain", nullptr},
        {0x80, "Folder Header", nullptr},
        {0x100, "Checksum", nullptr},
        {0x200, "Parent Reference", "Invalid parent reference"},
        {0x400, "File ID", "File ID in current File System"},
        {0x800, "Orphan File", "File is located beyond valid $MFT area"},
    };
    PropertyItem* group = parent->addGroup(nodeTr("Deleted file or folder Integrity Info"));
    group->style = PropertyItem::Warning;
    for (const Row& row : rows) {
        const bool set = stateFlags & row.bit;
        QString value;
        if (row.bit == 0x800)
            value = set ? nodeTr("Yes") : nodeTr("No");
        else
            value = set ? nodeTr("Invalid") : nodeTr("Valid");
        group->addItem(nodeTr(row.title), value, row.description ? nodeTr(row.description) : QString(),
                       set ? PropertyItem::Critical : PropertyItem::Success);
    }
}
