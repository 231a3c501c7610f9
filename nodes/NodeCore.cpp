#include "NodeCore.h"

#include "NodeMenus.h"

#include "Application.h"
#include "ComponentInfo.h"
#include "Kernel/KernelHelpers.h"
#include "TextFunctions.h"
#include "Themes.h"
#include "XmlWriter.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <iterator>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

const FlagName kAttrNames[] = {
    {0x1, "Root, "}, {0x2, "My Computer, "}, {0x4, "Network, "}, {0x8, "Disk, "}, {0x10, "Partition, "},
    {0x20, "Drive, "}, {0x40, "Folder, "}, {0x80, "File, "}, {0x100, "Scanner, "}, {0x200, "Signatures, "},
    {0x400, "Disk Bay, "}, {0x1000, "System, "}, {0x2000, "Virtual, "}, {0x4000, "Read Only, "},
    {0x10000, "Container, "}, {0x20000, "Group, "}, {0x100000, "Ready, "}, {0x200000, "Queued, "},
    {0x400000, "Busy, "}, {0x1000000, "Deleted, "}, {0x2000000, "Populated, "}, {0x4000000, "Scanned, "},
    {0x8000000, "Invalidated, "}, {0x10000000, "Modified, "}, {0x20000000, "Locked, "},
    {0x40000000, "Warning, "}, {0x80000000, "Critical, "},
};

QColor nodeColor(const char* name)
{
    return ThemePalette::current().color(QStringLiteral("node/") + QLatin1String(name));
}

constexpr quint64 kDeveloperFeature = quint64(1) << 63;
}

NodeCore::NodeCore(quint32 attributes, NodeCore* parent) : m_attributes(attributes), m_parent(parent) {}

QString NodeCore::nodeAttributesText(quint32 word)
{
    return flagNamesText(word, kAttrNames, int(std::size(kAttrNames)));
}

void NodeCore::changed(bool propagate)
{
    if (propagate && m_parent)
        m_parent->changed(true);
}

void NodeCore::reset(bool deep)
{
    if (deep)
        changed(true);
}

QString NodeCore::stateText() const
{
    const quint32 word = attributes();
    if (word & +NodeAttr::Busy)
        return tr("Busy");
    if (word & +NodeAttr::Queued)
        return tr("Waiting");
    if (word & +NodeAttr::ReadOnly)
        return tr("Read only");
    return word & +NodeAttr::Ready ? tr("Ready") : tr("Not Ready");
}

QVariant NodeCore::stateColor() const
{
    const quint32 word = attributes();
    if (word & +NodeAttr::Warning)
        return nodeColor("warning");
    if (word & +NodeAttr::Critical)
        return nodeColor("critical");
    if (word & (NodeAttr::Queued | NodeAttr::Busy))
        return nodeColor("ghost");
    if (word & +NodeAttr::Virtual)
        return nodeColor("virtual");
    if (word & +NodeAttr::System)
        return nodeColor("system");
    if (word & +NodeAttr::Ready)
        return nodeColor("success");
    return nodeColor("default");
}

QString NodeCore::text(int id) const
{
    if (id == NodePropertyId::AttributesText)
        return attributesText();
    if (id == NodePropertyId::Status)
        return stateText();
    return QString();
}

QVariant NodeCore::data(int id, int role) const
{
    if (role == Qt::DisplayRole)
        return text(id);
    if (role == Qt::ForegroundRole && id == NodePropertyId::Status)
        return stateColor();
    return QVariant();
}

NodeEntry NodeCore::property(int id) const
{
    return {propertyTitle(id), text(id), 0};
}

void NodeCore::fillEntries(NodeEntries& entries, QList<int> ids) const
{
    if (ids.isEmpty())
        ids = {NodePropertyId::Title, NodePropertyId::Size};
    for (int id : ids)
        entries.insert(propertyKey(id), property(id));
}

bool NodeCore::lessThan(const NodeCore* other, int id) const
{
    const QString theirs = other ? other->text(id) : QString();
    return text(id).compare(theirs, Qt::CaseInsensitive) < 0;
}

NodeCore* NodeCore::deviceNode()
{
    if (m_attributes & +NodeAttr::Disk)
        return this;
    return m_parent ? m_parent->deviceNode() : nullptr;
}

void NodeCore::setMasked(quint32 mask, quint32 bits)
{
    m_attributes = (m_attributes & ~mask) | (bits & mask);
    onAttributesChanged();
}

void NodeCore::assignAttributes(quint32 word)
{
    m_attributes = word;
    onAttributesChanged();
}

void NodeCore::setAttribute(quint32 mask, bool on)
{
    mask &= NodeAttrChangeable;
    m_attributes = on ? (m_attributes | mask) : (m_attributes & ~mask);
    onAttributesChanged();
}

PropertyItem* NodeCore::properties()
{
    auto* root = new PropertyItem(text(NodePropertyId::Title), PropertyItem::Normal);
    if (Framework::ComponentInfo::instance().features() & kDeveloperFeature) {
        PropertyItem* group = root->addItem(tr("%1 Developer Info").arg(name()), QString(), QString(),
                                            PropertyItem::Normal, true);
        const bool modified = attributes() & +NodeAttr::Modified;
        group->addItem(tr("Modified"), modified ? tr("Yes") : tr("No"),
                       modified ? PropertyItem::Critical : PropertyItem::Normal);
        group->addItem(tr("Unique Name"), key());
        group->addItem(tr("Node Attributes"), attributesText());
        group->addItem(tr("Name"), name());
        group->addItem(tr("Path"), title());
    }
    return root;
}

QString NodeCore::toolTip(quint32 flags) const
{
    // Names may come from a disk: they are text, not markup.
    if (flags & RenderRichText)
        return tr("<b>%1</b> <span style='color:%3'>Type:</span> %2")
            .arg(text(NodePropertyId::Title).toHtmlEscaped(), text(NodePropertyId::Type).toHtmlEscaped(),
                 QStringLiteral("#808080"));
    return tr("%1 %2").arg(text(NodePropertyId::Title), text(NodePropertyId::Info));
}

void NodeCore::publishXml(XmlWriter& writer)
{
    writer.writeStartElement(name());
    writer.writeAttribute(QStringLiteral("attributes"), attributesText());
    const QString path = title();
    if (!path.isEmpty())
        writer.writeTextElement(QStringLiteral("path"), path.trimmed());
    writer.writeEndElement();
}

NodeStatic::~NodeStatic()
{
    for (NodeCore* child : m_children)
        delete child;
}

NodeCoreList NodeStatic::children() const
{
    QMutexLocker lock(&m_childrenLock);
    return m_children;
}

bool NodeStatic::isChildListEmpty() const
{
    QMutexLocker lock(&m_childrenLock);
    return m_children.isEmpty();
}

void NodeStatic::appendChild(NodeCore* child)
{
    QMutexLocker lock(&m_childrenLock);
    m_children << child;
}

void NodeStatic::removeChild(NodeCore* child)
{
    QMutexLocker lock(&m_childrenLock);
    m_children.removeAll(child);
}

NodeCoreList NodeStatic::takeChildren()
{
    QMutexLocker lock(&m_childrenLock);
    NodeCoreList taken;
    taken.swap(m_children);
    return taken;
}

void NodeStatic::setChildren(const NodeCoreList& children)
{
    QMutexLocker lock(&m_childrenLock);
    m_children = children;
}

void NodeStatic::reset(bool deep)
{
    m_attributes &= ~quint32(NodeAttr::Populated);
    onAttributesChanged();
    const NodeCoreList taken = takeChildren();
    if (deep)
        qDeleteAll(taken);
    refreshTexts();
    if (deep) {
        m_attributes &= ~quint32(NodeAttr::Scanned);
        onAttributesChanged();
        changed(true);
    }
}

QString NodeStatic::text(int id) const
{
    const auto cached = m_texts.constFind(id);
    if (cached != m_texts.constEnd())
        return *cached;
    return NodeCore::text(id);
}

bool NodeStatic::isDescendantOf(const NodeCore* node) const
{
    if (node == this)
        return true;
    return parent() && parent()->isDescendantOf(node);
}

void NodeStatic::setAttribute(quint32 mask, bool on)
{
    NodeCore::setAttribute(mask, on);
    refreshTexts();
}

QString NodeStorage::geometryText(int id) const
{
    auto sizeText = [](quint64 bytes, bool withBytes) {
        return withBytes ? QStringLiteral("%1 (%2)").arg(FormatSize(bytes), formatBytes(bytes)) : FormatSize(bytes);
    };
    switch (id) {
    case 17: return sizeText(size(), false);
    case 19: return sizeText(size(), true);
    case 37: return sizeText(freeSpace(), false);
    case 38: return sizeText(freeSpace(), true);
    case 39: return sizeText(usedSpace(), false);
    case 40: return sizeText(usedSpace(), true);
    case 46: return tr("%1 bytes").arg(clusterSize());
    case 49: return formatNumber(sectorSize());
    case 50: return formatNumber(physicalSectorSize());
    case 66: return formatNumber(startSector());
    case 68: return formatNumber(sectorCount());
    default: return NodeStatic::text(id);
    }
}

QAction* NodeStorage::defaultAction()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->action(QStringLiteral("cmdHex_NodeOpen")) : nullptr;
}

QMenu* NodeStorage::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}

bool NodeStorage::lessThan(const NodeCore* other, int id) const
{
    const auto* theirs = dynamic_cast<const IStorageGeometry*>(other);
    if (theirs) {
        switch (id) {
        case 17: return size() < theirs->size();
        case 39: return usedSpace() < theirs->usedSpace();
        case 46: return clusterSize() < theirs->clusterSize();
        case 49: return sectorSize() < theirs->sectorSize();
        case 50: return physicalSectorSize() < theirs->physicalSectorSize();
        case 66: return startSector() < theirs->startSector();
        case 68: return sectorCount() < theirs->sectorCount();
        default: break;
        }
    }
    return NodeStatic::lessThan(other, id);
}
