#include "NodeFile.h"

#include "NodeMenus.h"

#include "Application.h"

#include "FileTypeRegistry.h"
#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CScanner.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeFilter.h"
#include "NodeFolder.h"
#include "NodeText.h"
#include "PreviewContent.h"
#include "TextFunctions.h"
#include "Themes.h"
#include "platform/FileServices.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <memory>

namespace {
constexpr quint64 kPreviewLimit = 0xA00000;

quint32 fileAttributes(CEntry* entry)
{
    quint32 word = +NodeAttr::File;
    const quint32 attributes = entry ? entry->GetAttributes() : 0;
    if (attributes & AttrDeleted)
        word |= +NodeAttr::Deleted;
    if (attributes & (AttrSystem | AttrVolume | AttrNotPublic))
        word |= +NodeAttr::System;
    return word;
}

QString sizeWithBytes(quint64 bytes)
{
    return nodeTr("%1 (%2)").arg(FormatSize(bytes), formatBytes(bytes));
}

QMutex& copiesMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList& copies()
{
    static QStringList list;
    return list;
}

// The properties two files compare by value; the rest by their texts.
bool hasOwnOrder(int id)
{
    switch (id) {
    case 17:
    case 18:
    case 22:
    case 23:
    case 24:
    case 26:
    case 68: return true;
    default: return false;
    }
}

GenericError readError(const char* format, const QString& name, int error)
{
    return GenericError(nodeTr(format).arg(name, GenericError::systemErrorText(quint32(error))), 5);
}
}

NodeFile::NodeFile(CEntry* entry, NodeCore* parent) : NodeCore(fileAttributes(entry), parent), m_entry(entry) {}

// ---- Texts and look

QString NodeFile::text(int id) const
{
    if (!m_entry)
        return NodeCore::text(id);
    switch (id) {
    case 2: return m_entry->GetDisplayName();
    case 5: return QStringLiteral("file");
    case 6: return QStringLiteral("%1[%2]").arg(m_entry->GetDisplayName()).arg(m_entry->GetId());
    case 17:
    case 18: return FormatSize(size());
    case 19: return sizeWithBytes(size());
    case 22: return shortDateTime(m_entry->GetAccessTime());
    case 23: return shortDateTime(m_entry->GetCreationTime());
    case 24: return shortDateTime(m_entry->GetModificationTime());
    case 25: return GetAttributesText(m_entry->GetAttributes(), false);
    case 26: return NodeFolder::idText(m_entry);
    case 27: {
        CEntry* parentEntry = m_entry->GetParentEntry();
        return parentEntry ? NodeFolder::idText(parentEntry) : QString();
    }
    case 28: return typeName();
    case 29: {
        CEntry* parentEntry = m_entry->GetParentEntry();
        return parentEntry ? parentEntry->GetPath() : QString();
    }
    case 31: return m_entry->GetPath();
    case 32:
        if (testAny(+NodeAttr::Deleted))
            return nodeTr("Deleted");
        return m_entry->GetAttributes() & AttrSystem ? nodeTr("System") : nodeTr("Healthy");
    case 35: return formatNumber(quint64(m_entry->GetChildCount()));
    case 66: return m_found ? QString::number(m_found) : QString();
    case 68: return formatNumber(sectorCount());
    default: return NodeCore::text(id);
    }
}

QString NodeFile::extensionKey(bool withDot) const
{
    const QString extension = m_entry ? m_entry->GetExtension().toLower() : QString();
    if (extension.isEmpty())
        return QStringLiteral("!empty");
    return withDot ? QLatin1Char('.') + extension : extension;
}

QString NodeFile::typeName() const
{
    FileTypeRegistry* registry = FileTypeRegistry::instance();
    const QString name = registry ? registry->typeName(extensionKey(true)) : QString();
    return name.isEmpty() ? nodeTr("File") : name;
}

QIcon NodeFile::icon() const
{
    FileTypeRegistry* registry = FileTypeRegistry::instance();
    QIcon icon = registry ? registry->icon(extensionKey(true)) : QIcon();
    if (icon.isNull())
        icon = QIcon(testAny(+NodeAttr::System) ? QStringLiteral(":/docs/file_sys") : QStringLiteral(":/docs/file"));
    return testAny(+NodeAttr::Deleted) ? disabledIcon(icon) : icon;
}

const NodeColumnSet& NodeFile::columns() const
{
    return folderColumns();
}

bool NodeFile::isDescendantOf(const NodeCore* node) const
{
    return node == this || (parent() && parent()->isDescendantOf(node));
}

bool NodeFile::matches(const NodeFilter& filter) const
{
    if (filter.isEmpty())
        return true;
    if (!filter.patterns.isEmpty() && !(m_entry && filter.matchesName(m_entry->GetDisplayName())))
        return false;
    return filter.matchesState(testAny(+NodeAttr::Deleted));
}

bool NodeFile::sortsByText(int id) const
{
    return m_entry && testAny(+NodeAttr::File) && !testAny(NodeAttr::Folder | NodeAttr::Group) &&
           !hasOwnOrder(id);
}

bool NodeFile::lessThan(const NodeCore* other, int id) const
{
    if (!other || !m_entry)
        return false;
    if (other->testAny(NodeAttr::Folder | NodeAttr::Group))
        return false;
    const auto* theirs = dynamic_cast<const NodeFile*>(other);
    if (!other->testAny(+NodeAttr::File) || !theirs)
        return true;
    if (!theirs->m_entry)
        return false;
    if (!hasOwnOrder(id))
        return NodeCore::lessThan(other, id);
    CEntry* a = m_entry;
    CEntry* b = theirs->m_entry;
    switch (id) {
    case 17:
    case 18: return a->GetTotalSize() < b->GetTotalSize();
    case 22: return a->GetAccessTime() < b->GetAccessTime();
    case 23: return a->GetCreationTime() < b->GetCreationTime();
    case 24: return a->GetModificationTime() < b->GetModificationTime();
    case 26: return a->GetId() < b->GetId();
    case 68: return sectorCount() < theirs->sectorCount();
    default: return NodeCore::lessThan(other, id);
    }
}

void NodeFile::dateGroup(int which, QString& year, QString& month, QString& day) const
{
    QDateTime date;
    if (m_entry) {
        switch (which) {
        case 0: date = m_entry->GetCreationTime(); break;
        case 1: date = m_entry->GetModificationTime(); break;
        case 2: date = m_entry->GetAccessTime(); break;
        default: break;
        }
    }
    if (date.isNull()) {
        year = month = day = nodeTr("Unknown Date");
        return;
    }
    year = date.toString(QStringLiteral("yyyy"));
    month = date.toString(QStringLiteral("MMMM"));
    day = date.toString(QStringLiteral("dd - dddd"));
}

QString NodeFile::toolTip(quint32 flags) const
{
    if (flags & RenderRichText)
        return nodeTr("<b>%1</b> <span style='color:%4'>%2 File</span> Size: %3")
            .arg(text(2).toHtmlEscaped(), extensionKey(true).toUpper().toHtmlEscaped(), text(19),
                 QStringLiteral("#808080"));
    return QStringLiteral("%1; %2, %3, %4").arg(text(2), text(28), text(32), text(19));
}

PropertyItem* NodeFile::properties()
{
    PropertyItem* root = NodeCore::properties();
    PropertyItem* general = root->addGroup(nodeTr("General Information"));
    general->addItem(propertyTitle(2), text(2));
    general->addItem(propertyTitle(31), text(31));
    general->addItem(propertyTitle(32), text(32),
                     testAny(+NodeAttr::Deleted) ? PropertyItem::Critical : PropertyItem::Success);
    general->addItem(propertyTitle(19), text(19));
    general->addItem(propertyTitle(28), text(28));
    if (!m_entry)
        return root;
    if (testAny(+NodeAttr::Deleted))
        addIntegrityInfo(root, m_entry->GetStateFlags());
    PropertyItem* attributes = root->addGroup(nodeTr("Attributes"));
    attributes->addItem(propertyTitle(25), GetAttributesText(m_entry->GetAttributes(), true));
    for (int id : {23, 47, 22})
        attributes->addItem(propertyTitle(id), text(id));
    PropertyItem* advanced = root->addGroup(nodeTr("Advanced Properties"));
    advanced->addItem(propertyTitle(26), text(26));
    advanced->addItem(propertyTitle(27), text(27));
    if (m_found)
        advanced->addItem(nodeTr("First Sector"), QString::number(m_found));
    advanced->addItem(propertyTitle(68), text(68));
    if (!(m_entry->GetAttributes() & AttrResident)) {
        QVector<quint64> starts, counts;
        m_entry->GetClusterRuns(&starts, &counts);
        if (!starts.isEmpty())
            advanced->addItem(nodeTr("First Cluster"), QString::number(starts.first()));
        advanced->addItem(nodeTr("Cluster Chain Size"), QString::number(starts.size()));
    }
    addEntryLayoutRows(advanced, m_entry->QueryLayout(QByteArray()), true);
    const int streams = m_entry->GetChildCount();
    if (streams > 0) {
        PropertyItem* group = root->addGroup(nodeTr("Named Streams"));
        group->addItem(nodeTr("File Streams"), text(35));
        for (int i = 0; i < streams; ++i) {
            cStorage* stream = m_entry->GetChild(i);
            if (!stream)
                continue;
            group->addItem(nodeTr("Stream #%1").arg(i),
                           QStringLiteral("%1, %2").arg(stream->GetDisplayName(), sizeWithBytes(stream->GetTotalSize())));
        }
    }
    QStringList names;
    QVector<QVariant> values;
    m_entry->GetInternalProperties(&names, &values, nullptr);
    if (names.isEmpty()) {
        // Not a type the extension names: let every parser try the data.
        const std::unique_ptr<cScanner> catalog(CScanner::CreateCatalog(QString()));
        QVector<int> parsers;
        for (unsigned i = 0; i < catalog->GetParserCount(); ++i)
            parsers << int(i);
        if (!parsers.isEmpty())
            m_entry->GetInternalProperties(&names, &values, &parsers);
    }
    if (!names.isEmpty()) {
        PropertyItem* media = root->addGroup(nodeTr("Media Info"));
        for (int i = 0; i < names.size(); ++i)
            media->addItem(names.at(i), values.value(i).toString());
    }
    return root;
}

// ---- Previews

QByteArray NodeFile::readWhole() const
{
    const quint64 bytes = size();
    if (bytes == 0)
        throw GenericError(nodeTr("Zero-size file - no preview available"), 0);
    if (bytes > kPreviewLimit)
        throw GenericError(nodeTr("File size exceeds maximum file size for preview (%1)").arg(FormatSize(kPreviewLimit)),
                           2);
    QByteArray data(int(bytes), Qt::Uninitialized);
    int error = 0;
    if (!m_entry->ReadBytes(0, quint32(bytes), data.data(), &error))
        throw readError("Unable to read file %1; %2", text(2), error);
    return data;
}

QPixmap NodeFile::previewPixmap() const
{
    const PreviewContent::Picture picture = PreviewContent::decodePicture(readWhole());
    if (!picture.refusal.isEmpty())
        throw GenericError(picture.refusal, 0);
    return QPixmap::fromImage(picture.image);
}

QString NodeFile::previewText(quint32 limit) const
{
    // Never more than the other previews read: a limit past what one buffer
    // holds would make its size negative.
    const quint64 count = qMin<quint64>(qMin<quint64>(limit ? limit : 4096, kPreviewLimit), size());
    if (count == 0)
        throw GenericError(nodeTr("Zero-size file - no preview available"), 0);
    QByteArray data(int(count), Qt::Uninitialized);
    int error = 0;
    if (!m_entry->ReadBytes(0, quint32(count), data.data(), &error))
        throw readError("Unable to read file %1; %2", text(2), error);
    return QString::fromLocal8Bit(data);
}

QString NodeFile::previewHex(quint64 sector) const
{
    if (!m_entry || sector >= sectorCount())
        return QString();
    const quint32 sectorBytes = m_entry->GetSectorSize();
    const quint64 fileSize = size();
    const quint64 start = sector * sectorBytes;
    // The last sector of a file is usually partial: read only what the file holds.
    const quint64 wanted = qMin<quint64>(sectorBytes, fileSize > start ? fileSize - start : 0);
    QByteArray data(int(sectorBytes), '\0');
    int error = 0;
    if (wanted && !m_entry->ReadBytes(start, quint32(wanted), data.data(), &error))
        throw readError("unable to read file %1; %2", text(2), error);
    const QString grid = ThemePalette::current().color(QStringLiteral("hex-view/elements/grid")).name();
    return PreviewContent::hexHtml(data, start, fileSize, sectorBytes, grid);
}

QString NodeFile::temporaryCopy() const
{
    const QByteArray data = readWhole();
    const QString folder = NodesPlatform::previewStore().folder();
    if (folder.isEmpty())
        throw GenericError(nodeTr("No folder for preview copies is available"), 0);
    // The on-disk name is outside input: it must stay one plain name in the store.
    const QString path = QDir(folder).filePath(m_entry->GetFileName() + QStringLiteral(".tmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        QFile::remove(path);
        throw GenericError(nodeTr("Unable to write the preview copy %1; %2").arg(path, reason), 0);
    }
    file.close();
    QMutexLocker lock(&copiesMutex());
    QStringList& list = copies();
    list.removeAll(path);
    list << path;
    while (list.size() > MaxTemporaryCopies)
        QFile::remove(list.takeFirst());
    return path;
}

QStringList NodeFile::temporaryCopies()
{
    QMutexLocker lock(&copiesMutex());
    return copies();
}

NodeDrive* NodeFile::driveNode() const
{
    auto* folder = dynamic_cast<NodeFolder*>(parent());
    return folder ? folder->driveNode() : nullptr;
}

// ---- Geometry and kernel objects

quint64 NodeFile::sectorCount() const
{
    return m_entry ? m_entry->GetTotalSectors() : 0;
}

quint64 NodeFile::size() const
{
    return m_entry ? m_entry->GetTotalSize() : 0;
}

cStorage* NodeFile::storage() const
{
    return m_entry;
}

CDevice* NodeFile::device() const
{
    return deviceOfStorage(m_entry);
}

CVolume* NodeFile::volume() const
{
    return m_entry ? m_entry->GetVolume() : nullptr;
}

CPartMan* NodeFile::partMan() const
{
    return partManOf(device());
}

QMenu* NodeFile::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}

QAction* NodeFile::defaultAction()
{
    Framework::Application* app = Framework::Application::instance();
    if (!app)
        return nullptr;
    const bool hasData = m_entry && m_entry->GetTotalSize() != 0;
    return app->action(hasData ? QStringLiteral("cmdHex_NodeOpen") : QStringLiteral("cmdHex_FileRecord"));
}
