#include "NodeContainer.h"

#include "Kernel/KernelHelpers.h"
#include "NodeIndex.h"
#include "NodeText.h"
#include "TextFunctions.h"

namespace {
quint64 sizeOf(const NodeCore* node)
{
    const auto* geometry = dynamic_cast<const IStorageGeometry*>(node);
    return geometry ? geometry->size() : 0;
}

IKernelStorage* kernelOf(NodeCore* node)
{
    return dynamic_cast<IKernelStorage*>(node);
}
}

// ---- NodeContainer

NodeContainer::NodeContainer(quint32 attributes, NodeCore* parent)
    : NodeCore(attributes | NodeAttr::Group, parent)
{
    m_columns.sortId = NodePropertyId::Title;
}

NodeContainer::~NodeContainer()
{
    // Rows that still show this group (or the groups it owns) keep no
    // pointer to them.
    if (m_index) {
        m_index->detachNodes();
        setIndex(nullptr);
    }
    destroyItems();
}

void NodeContainer::setIndex(NodeIndex* record)
{
    if (m_index && m_index->m_group == this)
        m_index->m_group = nullptr;
    m_index = record;
    if (!record)
        return;
    if (record->m_group && record->m_group != this)
        record->m_group->m_index = nullptr;
    record->m_group = this;
}

void NodeContainer::destroyItems()
{
    const NodeCoreList items = m_items;
    m_items.clear();
    qDeleteAll(items);
}

void NodeContainer::reset(bool)
{
    destroyItems();
}

const NodeColumnSet& NodeContainer::containerColumns()
{
    static const NodeColumnSet set = makeColumnSet(
        {{2, 250, AlignLeft, true}, {33, 100, AlignRight, true}, {17, 100, AlignRight, true}, {4, 0, AlignLeft, true}},
        NodePropertyId::Title);
    return set;
}

QIcon NodeContainer::icon() const
{
    return m_icon.isNull() ? QIcon(QStringLiteral(":/explorer/folder/closed")) : m_icon;
}

QString NodeContainer::text(int id) const
{
    return m_texts.value(id);
}

bool NodeContainer::lessThan(const NodeCore* other, int id) const
{
    if (testAny(+NodeAttr::Signatures))
        return false;
    return other && other->testAny(+NodeAttr::Group) && NodeCore::lessThan(other, id);
}

const NodeColumnSet& NodeContainer::columns() const
{
    return hasStoredColumns() ? m_columns : containerColumns();
}

void NodeContainer::clearIndex()
{
    if (m_index)
        m_index->clearChildren();
}

void NodeContainer::removeItem(NodeCore* node)
{
    m_items.removeOne(node);
}

// ---- NodeFileContainer

NodeFileContainer::NodeFileContainer(NodeCore* folder, quint32 attributes, NodeCore* parent)
    : NodeContainer(attributes, parent), m_folder(folder)
{
}

const NodeColumnSet& NodeFileContainer::signatureColumns()
{
    static const NodeColumnSet set =
        makeColumnSet({{2, 250, AlignLeft, true}, {28, 70, AlignLeft, false}, {33, 30, AlignRight, true},
                       {32, 70, AlignLeft, true}, {17, 80, AlignRight, true}, {8, 70, AlignLeft, true},
                       {4, 0, AlignLeft, true}},
                      NodePropertyId::Title);
    return set;
}

void NodeFileContainer::reset(bool)
{
    destroyItems();
    m_counts = FileCounter();
    setAttribute(+NodeAttr::Populated, false);
    setAttribute(+NodeAttr::Modified, true);
}

QString NodeFileContainer::text(int id) const
{
    if (hasStoredText(id))
        return storedText(id);
    switch (id) {
    case NodePropertyId::Size: return FormatSize(m_counts.size);
    case NodePropertyId::SizeBytes: return nodeTr("%1 (%2)").arg(FormatSize(m_counts.size), formatBytes(m_counts.size));
    case 33: return QString::number(m_counts.files);
    default: break;
    }
    if (m_folder)
        return id == NodePropertyId::Name ? QStringLiteral("folder-container") : m_folder->text(id);
    switch (id) {
    case NodePropertyId::Type: return nodeTr("File Group");
    case NodePropertyId::Path:
    case 30: return storedText(NodePropertyId::Title);
    default: return QString();
    }
}

QIcon NodeFileContainer::icon() const
{
    return m_folder ? m_folder->icon() : NodeContainer::icon();
}

bool NodeFileContainer::lessThan(const NodeCore* other, int id) const
{
    return m_folder ? m_folder->lessThan(other, id) : NodeContainer::lessThan(other, id);
}

const NodeColumnSet& NodeFileContainer::columns() const
{
    if (hasStoredColumns())
        return storedColumns();
    if (m_counts.directFiles > 0)
        return testAny(+NodeAttr::Signatures) ? signatureColumns() : folderColumns();
    return containerColumns();
}

PropertyItem* NodeFileContainer::properties()
{
    return m_folder ? m_folder->properties() : NodeContainer::properties();
}

QString NodeFileContainer::toolTip(quint32 flags) const
{
    return m_folder ? m_folder->toolTip(flags) : NodeContainer::toolTip(flags);
}

void NodeFileContainer::countFiles(FileCounter& counter) const
{
    m_counts = FileCounter();
    if (m_index)
        m_index->countFiles(m_counts);
    if (&counter != &m_counts)
        counter += m_counts;
}

void NodeFileContainer::collectFiles(NodeCoreList& list, bool onlyChecked) const
{
    if (m_index)
        m_index->collectFiles(list, onlyChecked);
}

void NodeFileContainer::collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                                           bool onlyChecked) const
{
    if (m_index)
        m_index->collectFileTargets(list, pathParts, recurse, onlyChecked);
}

CDevice* NodeFileContainer::device() const
{
    IKernelStorage* kernel = kernelOf(m_folder);
    return kernel ? kernel->device() : nullptr;
}

CVolume* NodeFileContainer::volume() const
{
    IKernelStorage* kernel = kernelOf(m_folder);
    return kernel ? kernel->volume() : nullptr;
}

CPartMan* NodeFileContainer::partMan() const
{
    return partManOf(device());
}

// ---- Filtering

int NodeFileContainer::buildIndex(const NodeFilter& filter) const
{
    if (!m_folder)
        return 0;
    // The same walk on a scratch container, so the count cannot drift from
    // what applyFilter attaches.
    NodeFileContainer scratch(m_folder, m_attributes, nullptr);
    int count = 0;
    {
        NodeIndex record(&scratch);
        if (m_index)
            record.setFlag(+NodeIndexAttr::Checkable, m_index->testAny(+NodeIndexAttr::Checkable));
        scratch.setIndex(&record);
        scratch.applyFilter(filter);
        count = record.childCount();
    }
    return count;
}

void NodeFileContainer::applyFilter(const NodeFilter& filter)
{
    if (!m_folder || !m_index)
        return;
    const bool active = !filter.isEmpty();
    const bool checkable = m_index->testAny(+NodeIndexAttr::Checkable);
    m_counts = FileCounter();
    for (NodeCore* item : m_folder->items().nodes) {
        if (item->testAny(+NodeAttr::File)) {
            if (!active || item->matches(filter)) {
                m_index->addChild(item)->setFlag(+NodeIndexAttr::Checkable, checkable);
                ++m_counts.matchedFiles;
                m_counts.size += sizeOf(item);
            }
            ++m_counts.directFiles;
            ++m_counts.files;
        } else if (item->testAny(+NodeAttr::Folder)) {
            auto* child = new NodeFileContainer(item, m_attributes, nullptr);
            auto* record = new NodeIndex(child);
            record->setFlag(+NodeIndexAttr::Checkable, checkable);
            child->setIndex(record);
            child->applyFilter(filter);
            const bool keep = record->childCount() > 0 || !filter.hideEmpty || (active && item->matches(filter));
            if (keep) {
                m_index->addChild(record);
                m_items << child;
                m_counts += child->m_counts;
            } else {
                // The record first: it clears the container's pointer to it.
                delete record;
                delete child;
            }
        }
    }
    if (active)
        m_index->setFlag(+NodeIndexAttr::Matched, m_counts.matchedFiles > 0);
    if (filter.showCounts)
        setTitle(nodeTr("%1 [%2 of %3]")
                     .arg(m_folder->text(NodePropertyId::Title))
                     .arg(m_counts.matchedFiles)
                     .arg(m_counts.files));
}
