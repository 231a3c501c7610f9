/*
 * Reads the entries of a kernel folder into child nodes and answers the views' questions about
 * them: texts, icons, sort order, properties and files to copy. populate asks the virtual
 * listedEntries for the entries, builds the nodes apart, then puts in the list, the counts and the
 * Populated mark in that order. NodeFolderRoot widens both listing methods and takes its title,
 * icon and properties from the drive node above it. Population may run on another thread than the
 * views, so m_counts is read and written under m_countsLock.
 */
#include "NodeFolder.h"

#include "NodeMenus.h"

#include "Kernel/CDevice.h"
#include "Kernel/CEntry.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "NodeDrive.h"
#include "NodeFile.h"
#include "NodeRoot.h"
#include "NodeText.h"
#include "Population.h"
#include "TextFunctions.h"

#include <QScopeGuard>

namespace {
quint32 folderAttributes(CEntry* entry)
{
    // Without an entry the word holds Folder alone.
    quint32 word = +NodeAttr::Folder;
    const quint32 attributes = entry ? entry->GetAttributes() : 0;
    if (attributes & AttrDeleted)
        word |= +NodeAttr::Deleted;
    if (attributes & (AttrSystem | AttrNotPublic))
        word |= +NodeAttr::System;
    if (attributes & AttrVirtual)
        word |= +NodeAttr::Virtual;
    return word;
}

QString sizeWithBytes(quint64 bytes)
{
    // Both values go into one arg call, so a percent sign in the first is not taken for the place
    // of the second.
    return nodeTr("%1 (%2)").arg(FormatSize(bytes), formatBytes(bytes));
}

QString parentIdText(CEntry* entry)
{
    CEntry* parent = entry->GetParentEntry();
    return parent ? NodeFolder::idText(parent) : QString();
}

QString statusText(const NodeCore* node, CEntry* entry)
{
    // The deleted mark is tested first, so a deleted system folder reads Deleted.
    if (node->testAny(+NodeAttr::Deleted))
        return nodeTr("Deleted");
    return entry->GetAttributes() & AttrSystem ? nodeTr("System") : nodeTr("Healthy");
}
}

QString NodeFolder::idText(CEntry* entry)
{
    // A null entry goes the same way as an entry without an id: both give an empty text, not a
    // number.
    const quint64 id = entry ? entry->GetId() : CVolume::None;
    return id == CVolume::None ? QString() : QString::number(id);
}

NodeFolder::NodeFolder(CEntry* entry, NodeCore* parent) : NodeStatic(folderAttributes(entry), parent), m_entry(entry)
{
}

// ---- Population

void NodeFolder::populate(Threads::NodeTag& tag)
{
    if (!m_entry)
        return;
    // A view's fetch may ask for the folder while a refresh of it runs: the
    // two would each build a list, and one of them would be lost. Held
    // until the rebuild is announced, so that nothing empties the folder
    // again in between.
    const Threads::PopulationLock held(this, tag);
    if (!held.isHeld())
        return;
    // A folder already filled is not read again: its entries are counted, not listed.
    if (children().size() == listedCount() && testAny(+NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    const QVector<CEntry*> entries = listedEntries();
    const int count = entries.size();
    // The children built last time go: views hold none of them across a
    // population, and keeping them would grow with every refresh.
    NodeRoot* root = isChildListEmpty() ? nullptr : NodeRoot::ownerOf(this);
    // Set up after the lock, so it runs before the lock is released, whichever way the method
    // ends. The root was looked up before the reset because the list is empty afterwards; a folder
    // that had no children announces nothing.
    const auto rebuilt = qScopeGuard([this, root] {
        if (root)
            root->announceChildrenRebuilt(this);
    });
    reset(true);
    setAttribute(+NodeAttr::Populated, false);
    {
        // Back to uncounted: the size and file count texts stay empty while the folder is read.
        QMutexLocker lock(&m_countsLock);
        m_counts = FileCounter();
    }
    // Only the folder the run began with sets the title; those below it are read at a greater
    // depth.
    if (tag.depth == 0)
        tag.setTitle(nodeTr("Populating %1").arg(text(NodePropertyId::Title)));
    // Views read the list meanwhile: it is built apart and shown whole.
    NodeCoreList built;
    FileCounter counts;
    for (int i = 0; i < count; ++i) {
        // A stop keeps the nodes built so far. The list is then shorter than listedCount, so the
        // next populate reads the folder again instead of leaving early.
        if (tag.isStopRequested())
            break;
        CEntry* child = entries[i];
        // listedEntries keeps a null for a child that is no CEntry.
        if (!child)
            continue;
        if (child->GetAttributes() & AttrDirectory) {
            auto* folder = new NodeFolder(child, this);
            built << folder;
            if (tag.isRecursive()) {
                ++tag.depth;
                // The subfolder is filled before this folder shows it, so its counts are ready for
                // the sum below.
                folder->populate(tag);
                --tag.depth;
            }
            // A folder just built and not populated has zero counts, so without recursion only the
            // direct files count. With files of 100 and 200 bytes and a subfolder holding 3 files
            // of 50 bytes together, a recursive run gives 5 files and 350 bytes, a plain one 2
            // files and 300 bytes.
            const FileCounter below = folder->counts();
            counts.files += below.files;
            counts.size += below.size;
        } else {
            built << new NodeFile(child, this);
            counts.size += child->GetTotalSize();
            ++counts.files;
        }
    }
    counts.counted = true;
    setChildren(built);
    {
        QMutexLocker lock(&m_countsLock);
        m_counts = counts;
    }
    // Set last: until then childCount answers from the kernel entry, so no view takes a list that
    // is not yet in place for the full one.
    setAttribute(+NodeAttr::Populated, true);
}

void NodeFolder::reset(bool deep)
{
    // The views are told before the nodes are taken out and deleted, while their pointers still
    // lead to live nodes.
    if (deep && !isChildListEmpty()) {
        if (NodeRoot* root = NodeRoot::ownerOf(this))
            root->announceChildrenReplaced(this);
    }
    const NodeCoreList taken = takeChildren();
    // Without its children the folder is unread: still marked read, views
    // would show it empty and never ask for it again.
    setAttribute(+NodeAttr::Populated, false);
    // A shallow reset only takes the nodes out of the list and leaves them alive.
    if (deep)
        qDeleteAll(taken);
}

FileCounter NodeFolder::counts() const
{
    QMutexLocker lock(&m_countsLock);
    return m_counts;
}

int NodeFolder::childCount() const
{
    // Before population the kernel's count stands in, so a view can tell that the folder has
    // children without building them.
    if (testAny(+NodeAttr::Populated))
        return children().size();
    return m_entry ? listedCount() : 0;
}

QVector<CEntry*> NodeFolder::listedEntries() const
{
    QVector<CEntry*> entries;
    if (!m_entry)
        return entries;
    const int count = m_entry->GetChildCount();
    entries.reserve(count);
    // A failed cast leaves a null in its place, so the list stays as long as listedCount says.
    for (int i = 0; i < count; ++i)
        entries << dynamic_cast<CEntry*>(m_entry->GetChild(i));
    return entries;
}

int NodeFolder::listedCount() const
{
    return m_entry ? m_entry->GetChildCount() : 0;
}

bool NodeFolder::hasChildren() const
{
    return childCount() > 0;
}

bool NodeFolder::hasSubfolders() const
{
    if (!m_entry)
        return false;
    for (int i = 0; i < m_entry->GetChildCount(); ++i) {
        auto* child = dynamic_cast<CEntry*>(m_entry->GetChild(i));
        if (child && !(child->GetAttributes() & AttrDeleted))
            return child->GetAttributes() & AttrDirectory;
    }
    return false;
}

// ---- Texts and look

QString NodeFolder::text(int id) const
{
    // NodeFolderRoot answers its title before coming here, so it has one even without an entry.
    if (!m_entry)
        return QString();
    switch (id) {
    case 2:
    case 30: return m_entry->GetDisplayName();
    case 5: return QStringLiteral("folder");
    case 6: return QString();
    case 18: {
        // The copy keeps the flag and the size from the same moment. Before the first count the
        // text is empty rather than zero.
        const FileCounter counted = counts();
        return counted.counted ? FormatSize(counted.size) : QString();
    }
    case 19: {
        const FileCounter counted = counts();
        return counted.counted ? sizeWithBytes(counted.size) : QString();
    }
    case 22: return shortDateTime(m_entry->GetAccessTime());
    case 23: return shortDateTime(m_entry->GetCreationTime());
    case 24: return shortDateTime(m_entry->GetModificationTime());
    case 25: return GetAttributesText(m_entry->GetAttributes(), false);
    case 26: return idText(m_entry);
    case 27: return parentIdText(m_entry);
    case 28: return nodeTr("File Folder");
    case 29:
    case 31: return m_entry->GetPath();
    case 32: return statusText(this, m_entry);
    case 33: {
        const FileCounter counted = counts();
        return counted.counted ? QString::number(counted.files) : QString();
    }
    // Ids without a case here, such as 35 and 47 from properties, get what NodeStatic answers.
    default: return NodeStatic::text(id);
    }
}

QIcon NodeFolder::icon() const
{
    // Virtual is tested first, so such a folder keeps its own icon even when deleted. The On state
    // carries the second picture.
    if (hasEntryAttribute(AttrVirtual)) {
        QIcon icon(QStringLiteral(":/explorer/folder/blue_closed"));
        icon.addFile(QStringLiteral(":/explorer/folder/blue"), QSize(), QIcon::Normal, QIcon::On);
        return icon;
    }
    QIcon icon(QStringLiteral(":/explorer/folder/closed"));
    icon.addFile(QStringLiteral(":/explorer/folder/open"), QSize(), QIcon::Normal, QIcon::On);
    return testAny(+NodeAttr::Deleted) ? disabledIcon(icon) : icon;
}

const NodeColumnSet& NodeFolder::columns() const
{
    return folderColumns();
}

bool NodeFolder::matches(const NodeFilter& filter) const
{
    if (!m_entry)
        return false;
    // The deleted state comes from the node's own mark, which the constructor took from the entry.
    return filter.matchesName(m_entry->GetDisplayName()) && filter.matchesState(testAny(+NodeAttr::Deleted));
}

bool NodeFolder::lessThan(const NodeCore* other, int id) const
{
    if (!other || !m_entry)
        return false;
    // A folder is less than any file, whatever the column.
    if (other->testAny(+NodeAttr::File))
        return true;
    const NodeFolder* theirs = dynamic_cast<const NodeFolder*>(other);
    // Found-by-signature folders go first; among themselves they sort as any.
    const bool mine = hasEntryAttribute(AttrBySignature);
    // A node of another class leaves theirs null and counts as not found by signature.
    const bool their = theirs && theirs->hasEntryAttribute(AttrBySignature);
    if (mine != their)
        return mine;
    // Groups stand for a folder of their own and sort by their texts.
    if (other->testAny(+NodeAttr::Group))
        return NodeStatic::lessThan(other, id);
    if (!theirs || !theirs->m_entry)
        return NodeStatic::lessThan(other, id);
    CEntry* a = m_entry;
    CEntry* b = theirs->m_entry;
    // These columns compare numbers and times, not their texts: as texts, 10 would stand before 9.
    switch (id) {
    case 17:
    case 18: return counts().size < theirs->counts().size;
    case 22: return a->GetAccessTime() < b->GetAccessTime();
    case 23: return a->GetCreationTime() < b->GetCreationTime();
    case 24: return a->GetModificationTime() < b->GetModificationTime();
    case 26: return a->GetId() < b->GetId();
    case 33: return theirs->counts().files < counts().files;
    default: return NodeStatic::lessThan(other, id);
    }
}

QString NodeFolder::toolTip(quint32 flags) const
{
    // The texts are escaped so that an angle bracket or ampersand in a folder name shows as itself
    // and does not act as markup.
    if (flags & RenderRichText)
        return QStringLiteral("<b>%1</b> [%2]")
            .arg(text(NodePropertyId::Title).toHtmlEscaped(), text(NodePropertyId::Type).toHtmlEscaped());
    return QStringLiteral("%1; %2").arg(text(NodePropertyId::Title), text(NodePropertyId::Type));
}

PropertyItem* NodeFolder::properties()
{
    auto* root = new PropertyItem(nodeTr("%1: %2").arg(text(28), text(2)), PropertyItem::Normal);
    PropertyItem* general = root->addGroup(nodeTr("%1 General").arg(text(28)));
    for (int id : {2, 31, 32, 19})
        general->addItem(propertyTitle(id), text(id));
    general->addItem(propertyTitle(33), text(33), nodeTr("Including sub-folders"), PropertyItem::Normal);
    // The entry is tested here because the General group is built without one too; the groups
    // further down need it.
    if (m_entry && testAny(+NodeAttr::Deleted))
        addIntegrityInfo(root, m_entry->GetStateFlags());
    if (!m_entry)
        return root;
    PropertyItem* attributes = root->addGroup(nodeTr("Attributes"));
    attributes->addItem(propertyTitle(25), GetAttributesText(m_entry->GetAttributes(), true));
    for (int id : {23, 47, 22})
        attributes->addItem(propertyTitle(id), text(id));
    PropertyItem* advanced = root->addGroup(nodeTr("Advanced Properties"));
    for (int id : {26, 27, 35})
        advanced->addItem(propertyTitle(id), text(id));
    addEntryLayoutRows(advanced, m_entry->QueryLayout(QByteArray()), false);
    return root;
}

// ---- Where it lies

NodeDrive* NodeFolder::driveNode() const
{
    // Each folder asks its parent until NodeFolderRoot answers from the drive node. A parent that
    // is no folder ends the climb with null.
    auto* folder = dynamic_cast<NodeFolder*>(parent());
    return folder ? folder->driveNode() : nullptr;
}

quint32 NodeFolder::entryAttributes() const
{
    return m_entry ? m_entry->GetAttributes() : 0;
}

QString NodeFolder::entryPath() const
{
    return m_entry ? m_entry->GetPath() : QString();
}

NodeCore* NodeFolder::findEntryNode(CEntry* target, QList<CEntry*>& chain)
{
    // For a file in B inside A, the chain comes in as B, A, root. The root drops itself and enters
    // A, A drops itself and enters B, and B finds the file with the chain empty.
    if (!chain.isEmpty() && chain.last() == m_entry)
        chain.removeLast();
    // An unread folder has no child nodes to search, so it is filled first and the caller waits
    // for that.
    if (!testAny(+NodeAttr::Populated))
        Threads::NodeTagged::runAndWait(this, false, false);
    for (NodeCore* item : children()) {
        if (item->testAny(+NodeAttr::Folder)) {
            auto* folder = static_cast<NodeFolder*>(item);
            if (folder->m_entry == target)
                return folder;
            // The answer of the folder entered is final: its siblings are not tried, even when it
            // returns null.
            if (!chain.isEmpty() && folder->m_entry == chain.last())
                return folder->findEntryNode(target, chain);
        } else if (auto* file = dynamic_cast<NodeFile*>(item)) {
            if (file->entry() == target)
                return file;
        }
    }
    return nullptr;
}

// Gathers from the nodes already built: an unpopulated folder below adds nothing. onlyChecked
// narrows nothing here, as the check marks are kept by the NodeIndex records.
void NodeFolder::collectFiles(NodeCoreList& list, bool onlyChecked) const
{
    for (NodeCore* item : children()) {
        if (item->testAny(+NodeAttr::File))
            list << item;
        else if (auto* folder = dynamic_cast<NodeFolder*>(item))
            folder->collectFiles(list, onlyChecked);
    }
}

void NodeFolder::collectFileTargets(FileTargetList& list, QStringList& pathParts, bool recurse,
                                    bool onlyChecked) const
{
    // NodeFolderRoot gives an empty name, so paths start below the volume's root: a file in Docs
    // lands under "Docs/", while one in the root itself adds no part.
    const QString name = text(30);
    if (!name.isEmpty())
        pathParts << name;
    for (NodeCore* item : children()) {
        // Direct files are taken even without recurse, which only opens the way into subfolders.
        if (item->testAny(+NodeAttr::File))
            addFileTarget(list, item, pathParts, QString());
        else if (recurse)
            if (auto* folder = dynamic_cast<NodeFolder*>(item))
                folder->collectFileTargets(list, pathParts, recurse, onlyChecked);
    }
    // The parts are shared by the whole descent, so each folder must take off just what it added,
    // or its siblings would inherit its name.
    if (!name.isEmpty())
        pathParts.removeLast();
}

cStorage* NodeFolder::storage() const
{
    return m_entry;
}

CDevice* NodeFolder::device() const
{
    return deviceOfStorage(m_entry);
}

CVolume* NodeFolder::volume() const
{
    return m_entry ? m_entry->GetVolume() : nullptr;
}

CPartMan* NodeFolder::partMan() const
{
    return partManOf(device());
}

// ---- The root folder

NodeFolderRoot::NodeFolderRoot(CVolume* volume, NodeCore* parent)
    : NodeFolder(volume ? volume->GetRootEntry() : nullptr, parent), m_volume(volume)
{
}

QVector<CEntry*> NodeFolderRoot::otherTopLevelFolders() const
{
    QVector<CEntry*> folders;
    if (!m_volume || !m_entry)
        return folders;
    // Folders above the root (a container's tree that holds it) are left
    // out: the root would list itself.
    QVector<CEntry*> above;
    for (CEntry* at = m_entry->GetParentEntry(); at; at = at->GetParentEntry())
        above << at;
    const int count = m_volume->GetMetadataEntryCount();
    for (int i = 0; i < count; ++i) {
        CEntry* entry = m_volume->GetMetadataEntry(i);
        // Only directories without a parent entry qualify; a metadata file or a nested folder is
        // passed over.
        if (entry && entry != m_entry && !entry->GetParentEntry() && (entry->GetAttributes() & AttrDirectory)
            && !above.contains(entry))
            folders << entry;
    }
    return folders;
}

QVector<CEntry*> NodeFolderRoot::listedEntries() const
{
    return NodeFolder::listedEntries() + otherTopLevelFolders();
}

int NodeFolderRoot::listedCount() const
{
    // populate compares this number with the children it built, so it must grow by the same
    // folders as listedEntries. Otherwise a root already filled would be read again each time.
    return NodeFolder::listedCount() + otherTopLevelFolders().size();
}

NodeDrive* NodeFolderRoot::driveNode() const
{
    // Ends the climb of NodeFolder::driveNode: just the direct parent is looked at.
    return parent() && parent()->testAny(+NodeAttr::Drive) ? dynamic_cast<NodeDrive*>(parent()) : nullptr;
}

QString NodeFolderRoot::text(int id) const
{
    switch (id) {
    case 2: {
        NodeDrive* drive = driveNode();
        return drive ? drive->text(2) : nodeTr("Root Error");
    }
    case 5: return QStringLiteral("folder-root");
    case 29:
    case 30: return QString();
    default: return NodeFolder::text(id);
    }
}

QIcon NodeFolderRoot::icon() const
{
    NodeDrive* drive = driveNode();
    return drive ? drive->icon() : QIcon();
}

bool NodeFolderRoot::isDescendantOf(const NodeCore* node) const
{
    // The root counts as its own descendant; for any other node the question passes up.
    return node == this || (parent() && parent()->isDescendantOf(node));
}

PropertyItem* NodeFolderRoot::properties()
{
    NodeDrive* drive = driveNode();
    // Gives null when no drive node stands directly above.
    return drive ? drive->properties() : nullptr;
}

QMenu* NodeFolder::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}
