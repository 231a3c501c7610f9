/*
 * Keeps the tree of records behind the rows of a view: each record points to a node and adds what
 * belongs to the row, such as its check mark and its own title. Records own the records below them
 * but do not delete the nodes. Setting a check goes down through the children and then up through
 * the ancestors, and the display, counting and collecting methods read the flags this leaves.
 * Files found on the way down end up in a FileCounter, a node list or, through addFileTarget, a
 * target list.
 */
#include "NodeIndex.h"

#include "NodeContainer.h"
#include "NodeFilter.h"

namespace {
// Column ids that data treats apart, then the text id that gives folder names for target paths.
constexpr int NumberColumnId = 1;
constexpr int TitleColumnId = 2;
constexpr int FileNameId = 30;
// The plain one-line tip.
constexpr quint32 StatusTipFlags = 0x900;

quint64 sizeOf(const NodeCore* node)
{
    // A node without storage geometry counts with 0 bytes.
    const auto* geometry = dynamic_cast<const IStorageGeometry*>(node);
    return geometry ? geometry->size() : 0;
}
}

NodeIndex::NodeIndex(NodeCore* node) : Attributes<NodeIndexAttr>(+NodeIndexAttr::Selectable), m_node(node) {}

NodeIndex::~NodeIndex()
{
    clearChildren();
    // A group points back at the one record that shows it.
    if (m_group)
        m_group->setIndex(nullptr);
}

// ---- The record tree

NodeIndex* NodeIndex::addChild(NodeCore* node)
{
    return node ? addChild(new NodeIndex(node)) : nullptr;
}

// Takes ownership: the record is deleted with this one, so it must be added to one parent only,
// and only once.
NodeIndex* NodeIndex::addChild(NodeIndex* record)
{
    if (!record)
        return nullptr;
    record->m_parent = this;
    if (!m_children)
        m_children = std::make_unique<QList<NodeIndex*>>();
    m_children->append(record);
    return record;
}

NodeIndex* NodeIndex::child(int position) const
{
    if (!m_children || position < 0 || position >= m_children->size())
        return nullptr;
    return m_children->at(position);
}

int NodeIndex::rowOf(const NodeIndex* record) const
{
    // The cast only fits the list's element type; the record is not changed.
    return m_children ? m_children->indexOf(const_cast<NodeIndex*>(record)) : -1;
}

NodeIndex* NodeIndex::findNode(const NodeCore* node)
{
    // Tests the record itself, then each branch to its end; the first match in that order wins.
    if (m_node == node)
        return this;
    for (NodeIndex* record : children()) {
        if (NodeIndex* found = record->findNode(node))
            return found;
    }
    return nullptr;
}

void NodeIndex::clearChildren()
{
    if (!m_children)
        return;
    // Each record leaves the list before it is deleted, so the list never holds a dead pointer.
    while (!m_children->isEmpty())
        delete m_children->takeLast();
}

void NodeIndex::removeChildren(int position, int count)
{
    const int size = childCount();
    if (size == 0 || position < 0)
        return;
    if (position == 0 && count == size) {
        clearChildren();
        return;
    }
    // A range past the end removes nothing: with 5 children, position 3 and count 3 would reach 6.
    if (position + count > size)
        return;
    // The records behind move up after each removal, so the same position is taken every time.
    for (int i = 0; i < count; ++i)
        delete m_children->takeAt(position);
}

void NodeIndex::detachNodes()
{
    // Drops the node pointers through the whole branch but keeps the records, so that these can
    // outlive the nodes.
    m_node = nullptr;
    for (NodeIndex* record : children())
        record->detachNodes();
}

// ---- Check states

int NodeIndex::checkState() const
{
    return storedState(this);
}

int NodeIndex::storedState(const NodeIndex* record)
{
    // The numbers are those of Qt::CheckState: 0 unchecked, 1 partial, 2 checked. Checked is
    // tested first and wins over Tristate.
    if (record->testAny(+NodeIndexAttr::Checked))
        return 2;
    return record->testAny(+NodeIndexAttr::Tristate) ? 1 : 0;
}

void NodeIndex::setCheckState(int state, bool updateAncestors)
{
    if (!testAny(+NodeIndexAttr::Checkable))
        return;
    // A state of 1 counts as unchecked: the partial state is worked out by updateParentChecks, not
    // set by a caller.
    const bool checked = state == 2;
    setFlag(+NodeIndexAttr::Checked, checked);
    if (m_children) {
        setFlag(+NodeIndexAttr::Tristate, false);
        // Children pass false, so the ancestors are worked out once, after the whole branch is
        // set. A child that is not checkable returns at once, and its branch stays as it was.
        for (NodeIndex* record : qAsConst(*m_children))
            record->setCheckState(checked ? 2 : 0, false);
    }
    if (updateAncestors && m_parent)
        m_parent->updateParentChecks();
}

void NodeIndex::toggleCheck()
{
    if (!testAny(+NodeIndexAttr::Checkable))
        return;
    // A partly checked row lacks the Checked flag, so a toggle checks it fully.
    setCheckState(testAny(+NodeIndexAttr::Checked) ? 0 : 2, true);
}

void NodeIndex::updateParentChecks()
{
    for (NodeIndex* record = this; record; record = record->m_parent) {
        if (record->childCount() == 0)
            continue;
        const QList<NodeIndex*>& list = *record->m_children;
        // The first child's state is the measure. States 2, 2 give Checked, 0, 0 give neither
        // flag, and 2, 0 or a leading 1 give Tristate. Direct children are enough, since each
        // level is settled before its parent.
        const int reference = list.first()->checkState();
        record->setFlag(+NodeIndexAttr::Checked, false);
        if (reference == 1) {
            record->setFlag(+NodeIndexAttr::Tristate, true);
            continue;
        }
        record->setFlag(+NodeIndexAttr::Tristate, false);
        for (int i = 1; i < list.size(); ++i) {
            if (storedState(list.at(i)) != reference) {
                record->setFlag(+NodeIndexAttr::Tristate, true);
                break;
            }
        }
        if (reference == 2 && !record->testAny(+NodeIndexAttr::Tristate))
            record->setFlag(+NodeIndexAttr::Checked, true);
    }
}

// ---- Display

QVariant NodeIndex::data(int role, int column, int row, const NodeColumn& columnRecord) const
{
    const NodeCore* node = this->node();
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (columnRecord.id == NumberColumnId)
            return qint32(row);
        // A title set on the record replaces the node's text in this column alone.
        if (!m_title.isEmpty() && columnRecord.id == TitleColumnId)
            return m_title;
        return node->text(columnRecord.id);
    case Qt::DecorationRole:
        if (column == 0)
            return node->icon();
        // Other columns go on to the node's own data below.
        break;
    case Qt::StatusTipRole: return node->toolTip(StatusTipFlags);
    case Qt::TextAlignmentRole: return qint32(columnRecord.alignment);
    case Qt::CheckStateRole:
        if (column != 0)
            break;
        // An invalid value shows no check box at all, while 0 would show an empty one.
        if (!testAny(+NodeIndexAttr::Checkable))
            return QVariant();
        return qint32(checkState());
    default: break;
    }
    return node->data(columnRecord.id, role);
}

Qt::ItemFlags NodeIndex::itemFlags(Qt::ItemFlags flags) const
{
    // setFlag also clears, so these bits follow the record whatever came in; other bits pass
    // through.
    flags.setFlag(Qt::ItemIsUserCheckable, testAny(+NodeIndexAttr::Checkable));
    flags.setFlag(Qt::ItemIsAutoTristate, testAny(+NodeIndexAttr::Tristate));
    flags.setFlag(Qt::ItemIsEditable, testAny(+NodeIndexAttr::Editable));
    flags.setFlag(Qt::ItemIsSelectable, testAny(+NodeIndexAttr::Selectable));
    flags.setFlag(Qt::ItemIsEnabled, !testAny(+NodeIndexAttr::Disabled));
    return flags;
}

// ---- Files below the row

void NodeIndex::countFile(FileCounter& counter, const NodeCore* file, bool checked)
{
    const quint64 size = sizeOf(file);
    if (file->testAny(+NodeAttr::Deleted))
        ++counter.deletedFiles;
    ++counter.files;
    counter.size += size;
    if (checked) {
        ++counter.checkedFiles;
        counter.checkedSize += size;
    }
}

void NodeIndex::countFiles(FileCounter& counter) const
{
    const NodeCore* node = this->node();
    if (!node)
        return;
    // A file's record counts just itself, by its own check mark.
    if (node->testAny(+NodeAttr::File)) {
        countFile(counter, node, testAny(+NodeIndexAttr::Checked));
        return;
    }
    // Folder rows below are not descended into: their groups carry their counts.
    for (const NodeIndex* record : children()) {
        const NodeCore* child = record->node();
        if (!child)
            continue;
        if (child->testAny(+NodeAttr::File)) {
            countFile(counter, child, record->testAny(+NodeIndexAttr::Checked));
        } else if (child->testAny(+NodeAttr::Group)) {
            const auto* group = dynamic_cast<const NodeFileContainer*>(child);
            if (!group)
                continue;
            // The folder that the group stands for is counted here, and its files come from the
            // group's own countFiles.
            if (const NodeCore* folder = group->folderNode()) {
                ++counter.folders;
                if (folder->testAny(+NodeAttr::Deleted))
                    ++counter.deletedFolders;
            }
            group->countFiles(counter);
        }
    }
}

NodeCore* NodeIndex::collectedNode(bool onlyChecked) const
{
    // Tristate passes too: a folder with one of three files checked is only partial, and skipping
    // it would lose that file.
    if (onlyChecked && !testAny(NodeIndexAttr::Checked | NodeIndexAttr::Tristate))
        return nullptr;
    return node();
}

void NodeIndex::collectFiles(NodeCoreList& list, bool onlyChecked) const
{
    NodeCore* node = collectedNode(onlyChecked);
    if (!node)
        return;
    if (node->testAny(+NodeAttr::File)) {
        list.append(node);
        return;
    }
    for (const NodeIndex* record : children())
        record->collectFiles(list, onlyChecked);
}

void NodeIndex::collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                                   bool onlyChecked) const
{
    NodeCore* node = collectedNode(onlyChecked);
    if (!node)
        return;
    if (node->testAny(+NodeAttr::File)) {
        // The record's own title goes along as the target's name, and is empty when none was set.
        addFileTarget(list, node, pathParts, m_title);
        return;
    }
    // Without recurse only a record that is itself a file gives a target.
    if (!recurse || !m_children)
        return;
    const QString name = node->text(FileNameId);
    if (!name.isEmpty())
        pathParts.append(name);
    for (const NodeIndex* record : qAsConst(*m_children))
        record->collectFileTargets(list, pathParts, recurse, onlyChecked);
    // Balances the append above, so that the next sibling starts from the same path.
    if (!name.isEmpty())
        pathParts.removeLast();
}
