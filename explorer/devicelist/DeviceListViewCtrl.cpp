/*
 * Shows the disks of the node tree as rows of a graphics scene and marks on them the tasks that
 * the kernel runs. Tree signals create, refill and delete the rows; kernel signals attach a task's
 * tag to the item of its target and to the rows of other member disks, and on completion turn it
 * into a blinking result. m_rows finds a row by its device, while m_arrival holds the same rows in
 * order of arrival, hidden ones included. Which rows are in the scene, and where, is settled in
 * relayout(). Selection changes leave the list through a short timer.
 */
#include "devicelist/DeviceListViewCtrl.h"

#include "devicemap/DeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "kernel/Kernel.h"
#include "state/ActionState.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"
#include "Application.h"
#include "ApplicationLog.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "NodeDevice.h"
#include "NodeDrive.h"
#include "NodePartition.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QResource>
#include <QTimerEvent>

#include <algorithm>
#include <typeinfo>
#include <mutex>

// Stands outside any namespace because Q_INIT_RESOURCE declares a function that has to be found at
// global scope. The constructor runs it through a once flag, so further lists do not register
// again.
static void initDeviceListResources()
{
    Q_INIT_RESOURCE(devicelist);
}

namespace {

// The result of a task that ended well, with nothing to report.
constexpr quint8 kSucceeded = 0x01;

// Bits of the device's flags(); isShown() pairs each with the style bit that lets such a disk
// through.
constexpr quint32 FlagVirtual = 0x8;
constexpr quint32 FlagRemovable = 0x10;
constexpr quint32 FlagSystem = 0x10000;
constexpr quint32 FlagNotReady = 0x20000;
// The property by which sortedRows() has two devices compared.
constexpr int BiosName = 60;
// Bits of a partition's kind(), read when a task starts to tell whether its volume reaches over
// other disks.
constexpr quint32 PartitionDynamic = 0x4;
constexpr quint32 PartitionOnAssembly = 0x200;
// RAID or dynamic.
constexpr quint32 VolumeOnMembers = 0x840;
// Task kinds that rewrite the whole disk: erasing, secure erasing, cloning.
constexpr int KindErase = 1;
constexpr int KindSecureErase = 2;
constexpr int KindClone = 12;
// The task's options run their records' starts and ends through the list too.
constexpr quint64 MaskFollowTags = 1ull << 60;

// When such a task starts on a disk node, or is a clone, the blocks of the disk's row are cleared;
// when it completes they are built anew.
bool rewritesDisk(int kind)
{
    return kind == KindErase || kind == KindSecureErase || kind == KindClone;
}

// Null for a null node and for one whose device node is not a NodeDevice. Callers may look the
// result up in m_rows unchecked: no row is stored under null, so null finds none.
NodeDevice* deviceOf(NodeCore* node)
{
    return node ? dynamic_cast<NodeDevice*>(node->deviceNode()) : nullptr;
}

QString statusText(const ProcessTag* tag)
{
    return tag->entryText(QStringLiteral("status"));
}

// Lines of the list's own doings: kept out of the log view.
void logLine(const QString& text, quint32 type = 0)
{
    ApplicationLog::log(text, type, 0x8000);
}

// Both names are part of the saved settings: a style stored under another name is not found again
// by loadXml().
const QString ListElement = QStringLiteral("disk-list");
const QString StyleAttribute = QStringLiteral("attr");

// Only one row of the whole run gets the first focus.
bool g_firstFocusGiven = false;

}

DeviceListViewCtrl::DeviceListViewCtrl(quint32 style, QWidget* parent)
    : QGraphicsView(parent), IDeviceViewStyle(style)
{
    static std::once_flag once;
    std::call_once(once, initDeviceListResources);
    setProperty("cssClass", QStringLiteral("device-view"));
    auto* scene = new QGraphicsScene(this);
    // Without an index the scene searches its items one by one, and has no tree to keep up to date
    // when relayout() moves the rows.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // A click on the empty background then leaves the focus item as it is, and keyPressEvent()
    // needs that item as the starting point for the arrow keys.
    scene->setStickyFocus(true);
    setScene(scene);
    setCacheMode(QGraphicsView::CacheBackground);
    setDragMode(QGraphicsView::NoDrag);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(scene, &QGraphicsScene::selectionChanged, this, &DeviceListViewCtrl::onSelectionChanged);

    // Without an application there is no kernel to follow, and the list shows disks but no tasks.
    Framework::Application* app = Framework::Application::instance();
    follow(Framework::nodeTree(), app ? app->processingKernel() : nullptr);
    if (app)
        connect(this, &DeviceListViewCtrl::selectionSource, app, &Framework::Application::onSelectionSourceChanges);
}

DeviceListViewCtrl::~DeviceListViewCtrl()
{
    if (m_selectionTimer)
        killTimer(m_selectionTimer);
    // The rows go with the scene; nothing may call back while they do.
    disconnect(scene(), nullptr, this, nullptr);
    for (DeviceItem* row : qAsConst(m_arrival))
        disconnect(row, nullptr, this, nullptr);
    // Deletes the items in the scene, the prompt among them, so the pointers held here are dropped
    // right after it.
    scene()->clear();
    m_prompt = nullptr;
    m_rows.clear();
    m_arrival.clear();
    m_tasks.clear();
    m_memberRows.clear();
}

// Replaces both sources. The old connections are cut first, so following the same tree twice does
// not deliver its signals twice. A null source is left out, and rows already in the list stay.
void DeviceListViewCtrl::follow(Framework::INodeTree* tree, Framework::IProcessingKernel* kernel)
{
    for (const QMetaObject::Connection& connection : qAsConst(m_sources))
        disconnect(connection);
    m_sources.clear();
    if (tree) {
        m_sources << connect(tree, &Framework::INodeTree::deviceAdded, this, &DeviceListViewCtrl::onDeviceAdded)
                  << connect(tree, &Framework::INodeTree::deviceRemoved, this, &DeviceListViewCtrl::onDeviceRemoved)
                  << connect(tree, &Framework::INodeTree::deviceUpdateStart, this,
                             &DeviceListViewCtrl::onDeviceUpdateStart)
                  << connect(tree, &Framework::INodeTree::deviceUpdateComplete, this,
                             &DeviceListViewCtrl::onDeviceUpdateComplete)
                  << connect(tree, &Framework::INodeTree::refreshStarted, this, &DeviceListViewCtrl::onRefreshStarted)
                  << connect(tree, &Framework::INodeTree::refreshCompleted, this,
                             &DeviceListViewCtrl::onRefreshCompleted);
    }
    if (kernel) {
        m_sources << connect(kernel, &Framework::IProcessingKernel::executionStart, this,
                             &DeviceListViewCtrl::onExecutionStart)
                  << connect(kernel, &Framework::IProcessingKernel::executionProgress, this,
                             &DeviceListViewCtrl::onExecutionProgress)
                  << connect(kernel, &Framework::IProcessingKernel::executionComplete, this,
                             &DeviceListViewCtrl::onExecutionComplete)
                  << connect(kernel, &Framework::IProcessingKernel::executionOptionsStart, this,
                             &DeviceListViewCtrl::onExecutionOptionsStart)
                  << connect(kernel, &Framework::IProcessingKernel::executionOptionsComplete, this,
                             &DeviceListViewCtrl::onExecutionOptionsComplete);
        // The interface pointer is enough for the signals above; this one is connected only when
        // the kernel really is a Core::Kernel.
        if (auto* queue = qobject_cast<Core::Kernel*>(kernel))
            m_sources << connect(queue, &Core::Kernel::executionChanged, this,
                                 &DeviceListViewCtrl::onExecutionChanged);
    }
}

// ---- Rows and layout

void DeviceListViewCtrl::setSelectionKinds(quint8 kinds)
{
    // Kept as well as passed on, because onDeviceAdded() gives it to the rows that arrive later.
    m_selectionKinds = kinds;
    for (DeviceItem* row : qAsConst(m_arrival)) {
        row->setSelectionKinds(kinds);
        row->refresh();
    }
    updateLayout();
}

// Joins the list's own word with those of its rows, hidden ones included. One row that has the
// range selector therefore makes rowHeight() choose the taller form for the whole list.
bool DeviceListViewCtrl::testAny(Word mask) const
{
    Word word = value();
    for (DeviceItem* row : qAsConst(m_arrival))
        word |= row->value();
    return (mask & word) != 0;
}

void DeviceListViewCtrl::changed(Word, Word)
{
    // The rows take the word before the layout runs: testAny() reads theirs too, and would
    // otherwise size the list by bits that were just switched off.
    for (DeviceItem* row : qAsConst(m_arrival))
        row->set(value());
    updateLayout();
}

// Each flag on the device needs its own style bit. A disk with flags 0x18 is both virtual and
// removable, so ShowVirtual alone does not show it; a disk with none of the four flags is shown
// under every style.
bool DeviceListViewCtrl::isShown(quint32 style, quint32 deviceFlags)
{
    return ((style & DeviceViewAttr::ShowNotReady) || !(deviceFlags & FlagNotReady)) &&
           ((style & DeviceViewAttr::ShowSystem) || !(deviceFlags & FlagSystem)) &&
           ((style & DeviceViewAttr::ShowVirtual) || !(deviceFlags & FlagVirtual)) &&
           ((style & DeviceViewAttr::ShowRemovable) || !(deviceFlags & FlagRemovable));
}

// Says whether the row ought to be shown, by style and flags, not whether it is in the scene now.
// The two can differ until relayout() has run. A row without a device is not shown.
bool DeviceListViewCtrl::isRowVisible(const DeviceItem* row) const
{
    NodeDevice* device = row ? row->device() : nullptr;
    return device && isShown(value(), device->flags());
}

// Sorts a copy, so m_arrival keeps its order, and the stable sort leaves disks that compare equal
// as they arrived. Rows without a device go last. Hidden rows are included, so callers must skip
// them.
QList<DeviceItem*> DeviceListViewCtrl::sortedRows() const
{
    QList<DeviceItem*> rows = m_arrival;
    std::stable_sort(rows.begin(), rows.end(), [](const DeviceItem* a, const DeviceItem* b) {
        const NodeDevice* left = a->device();
        const NodeDevice* right = b->device();
        if (!left || !right)
            return left && !right;
        return left->lessThan(right, BiosName);
    });
    return rows;
}

// One height serves all rows. With range selector, title line and partition blocks it is 69 + 20 +
// 20 = 109, with none of them 50. The title line and the compact info panel share a single
// addition of 20.
int DeviceListViewCtrl::rowHeight() const
{
    int h = testAny(+DeviceViewAttr::RangeSelector) ? 69 : 50;
    if (testAny(+DeviceViewAttr::TitleLine) || testAll(DeviceViewAttr::InfoPanel | DeviceViewAttr::Compact))
        h += 20;
    if (testAny(+DeviceViewAttr::PartitionBlocks))
        h += 20;
    return h;
}

void DeviceListViewCtrl::relayout()
{
    QGraphicsScene* own = scene();
    bool anyVisible = false;
    for (DeviceItem* row : qAsConst(m_arrival)) {
        const bool visible = isRowVisible(row);
        anyVisible |= visible;
        // A hidden row is taken out of the scene rather than made invisible, which also keeps it
        // from findNodeItem() and from the selection. removeItem() does not delete it; m_arrival
        // still holds it for the next change of style.
        if (visible && row->scene() != own)
            own->addItem(row);
        else if (!visible && row->scene() == own)
            own->removeItem(row);
    }
    const QRectF viewRect = viewport()->rect();
    qreal right = viewRect.width();
    qreal bottom = viewRect.height();
    if (anyVisible) {
        const int h = rowHeight();
        // The width follows the viewport between two limits: a viewport of 700 gives rows of 799,
        // which then scroll sideways, and one of 2500 gives 2199.
        const qreal width = qBound(800, viewport()->width(), 2200) - 1;
        int i = 0;
        for (DeviceItem* row : sortedRows()) {
            if (!isRowVisible(row))
                continue;
            // The counter advances for visible rows only, so hidden ones leave no gap. At a height
            // of 70 the third visible row starts at 140.
            row->setItemRect(QRectF(0, h * i, width, h));
            ++i;
            // The scene is never smaller than the viewport and grows to whatever the rows'
            // bounding rectangles cover, which sets the scrolling range.
            const QRectF placed = row->mapRectToScene(row->boundingRect());
            right = qMax(right, placed.right());
            bottom = qMax(bottom, placed.bottom());
        }
    } else if (m_prompt) {
        const QRectF bounds = m_prompt->boundingRect();
        m_prompt->setPos(viewRect.center() - bounds.center());
    }
    // With no visible row the scene is exactly the viewport, so the prompt centred above sits in
    // the middle and nothing scrolls.
    own->setSceneRect(anyVisible ? QRectF(0, 0, right, bottom) : viewRect);
    own->update();
}

void DeviceListViewCtrl::updateLayout()
{
    relayout();
    update();
}

void DeviceListViewCtrl::showPrompt(const QUrl& url)
{
    // Created at the first call and reused; later calls only change its text. The scene owns it.
    if (!m_prompt) {
        m_prompt = new TextItem();
        m_prompt->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
        // Keeps the prompt out of the selection and the keyboard focus, which the disk items use.
        m_prompt->setFlag(QGraphicsItem::ItemIsSelectable, false);
        m_prompt->setFlag(QGraphicsItem::ItemIsFocusable, false);
        connect(m_prompt, &QGraphicsTextItem::linkActivated, this, &DeviceListViewCtrl::linkActivated);
        scene()->addItem(m_prompt);
    }
    // Only the path of the URL counts, and it is looked up as a Qt resource. If that cannot be
    // opened, the path itself goes into the message, escaped because setHtml() would take markup
    // in it literally.
    const QString path = url.path(QUrl::FullyDecoded);
    QFile file(QResource(path).absoluteFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        m_prompt->setHtml(QString::fromUtf8(file.readAll()));
    else
        m_prompt->setHtml(tr("Unable to show %1").arg(path.toHtmlEscaped()));
    // Depends on whether the list has rows at all, not on whether one is visible: when the style
    // hides every disk, the prompt stays away too.
    m_prompt->setVisible(m_rows.isEmpty());
    updateLayout();
}

// ---- Settings

void DeviceListViewCtrl::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement list = element.child(ListElement);
    // Only the bits in PersistedStyle are written, and loadXml() replaces just those, so the other
    // bits keep the values this list was given.
    list.writeAttribute(StyleAttribute, uint(value() & PersistedStyle));
    if (saveDocument)
        list.save();
}

// A value that is not a number leaves the word as it is.
void DeviceListViewCtrl::loadXml(SettingsXmlElement element)
{
    if (element.isNull() || !element.hasChild(ListElement))
        return;
    bool ok = false;
    const quint32 stored =
        element.child(ListElement).readString({StyleAttribute, QString()}).trimmed().toUInt(&ok, 10);
    if (ok)
        setMasked(PersistedStyle, stored);
}

// ---- Node tree

void DeviceListViewCtrl::onDeviceAdded(NodeDevice* device)
{
    if (!device) {
        logLine(tr("Control got NULL device !"), 4);
        return;
    }
    logLine(tr("Control got device %1").arg(device->title()));
    // A second row for the same device would displace the first in m_rows while both stayed in
    // m_arrival.
    if (m_rows.contains(device))
        return;
    setUpdatesEnabled(false);
    // The view's own signals stay silent until the row is in both containers. The former state is
    // put back afterwards, so a caller that had blocked them itself finds them still blocked.
    const bool blocked = blockSignals(true);
    auto* row = new DeviceItem(device, value(), this);
    row->setSelectionKinds(m_selectionKinds);
    row->refresh();
    m_rows.insert(device, row);
    m_arrival.append(row);
    // Activating one item reports the whole selection, not just the node that was activated.
    connect(row, &IDeviceItem::nodeActivated, this,
            [this](NodeCore*) { emit selectionActivated(this, selectedNodes()); });
    if (m_prompt)
        m_prompt->hide();
    setUpdatesEnabled(true);
    blockSignals(blocked);
    updateLayout();

    // Comes after updateLayout(), which puts the row into the scene where it can take focus. If
    // the first disk is hidden, the flag stays unset and the next visible arrival gets the focus.
    if (isRowVisible(row) && !g_firstFocusGiven) {
        row->selectByKinds(SelectionKind::Disk);
        g_firstFocusGiven = true;
        row->setFocus();
    }
}

void DeviceListViewCtrl::onDeviceRemoved(NodeDevice* device)
{
    QMutexLocker lock(&m_mutex);
    if (!device)
        return;
    DeviceItem* row = m_rows.value(device);
    if (!row) {
        logLine(tr("Unknown device to remove request %1").arg(device->title()));
        return;
    }
    logLine(tr("Control removing device %1").arg(device->title()));
    if (row->scene() == scene())
        scene()->removeItem(row);
    m_rows.remove(device);
    m_arrival.removeAll(row);
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        GraphicsNode* item = it.value();
        if (item && rowOfItem(item) == row)
            it = m_tasks.erase(it);
        else
            ++it;
    }
    // These lists hold plain pointers that progress and completion call into, so the row has to
    // leave them before it is deleted.
    for (auto it = m_memberRows.begin(); it != m_memberRows.end(); ++it)
        it.value().removeAll(row);
    disconnect(row, nullptr, this, nullptr);
    delete row;
    if (m_prompt && m_rows.isEmpty())
        m_prompt->show();
    updateLayout();
}

// No nested event loop here: a removal handled inside would delete the row
// that this call still works on.
void DeviceListViewCtrl::onDeviceUpdateStart(NodeDevice* device)
{
    QMutexLocker lock(&m_mutex);
    DeviceItem* row = device ? m_rows.value(device) : nullptr;
    if (!row)
        return;
    // The blocks go now; the tasks find their items again when the disk is read.
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        GraphicsNode* item = it.value();
        if (item && rowOfItem(item) == row) {
            item->setTask(nullptr);
            // The entry stays, with no item, so that onExecutionStart() still knows the tag,
            // progress skips it, and onDeviceUpdateComplete() can fill it in again.
            it.value() = nullptr;
        }
    }
    // Has to follow the loop, which climbs from the old blocks to their row.
    row->clearPartitionItems();
}

void DeviceListViewCtrl::onDeviceUpdateComplete(NodeDevice* device)
{
    QMutexLocker lock(&m_mutex);
    DeviceItem* row = device ? m_rows.value(device) : nullptr;
    if (!row)
        return;
    row->createPartitionItems();
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        ProcessTag* tag = it.key();
        if (deviceOf(tag->target()) != device)
            continue;
        // A task whose partition did not come back is shown on the disk's row instead. If that row
        // is hidden nothing is found, and the entry stays empty.
        if (GraphicsNode* item = itemOfTarget(tag)) {
            item->setTask(tag);
            it.value() = item;
            item->refresh();
        }
    }
    // The update may have changed the flags that decide visibility. Only when the row is now on
    // the wrong side, in the scene or out of it, is a new layout needed.
    if (isRowVisible(row) == (row->scene() == scene()))
        row->refresh();
    else
        relayout();
}

void DeviceListViewCtrl::onRefreshStarted()
{
    scene()->clearSelection();
    if (m_prompt)
        m_prompt->hide();
}

void DeviceListViewCtrl::onRefreshCompleted()
{
    setFocus();
    // onRefreshStarted() cleared the selection; the item that kept the focus becomes the selected
    // one again.
    if (auto* item = dynamic_cast<GraphicsNode*>(scene()->focusItem()))
        item->setSelected(true);
    if (m_prompt)
        m_prompt->setVisible(m_rows.isEmpty());
}

// ---- Tasks

GraphicsNode* DeviceListViewCtrl::findNodeItem(QGraphicsScene* scene, NodeCore* node)
{
    if (!scene || !node)
        return nullptr;
    // A drive is looked up by its parent node, so a task on a volume appears on the block of the
    // partition that holds it.
    if (node->testAny(+NodeAttr::Drive))
        node = node->parent();
    if (!node)
        return nullptr;
    // Only items in the scene are searched, hence nothing is found for a hidden disk. Topmost
    // items come first, and the first match wins.
    for (QGraphicsItem* item : scene->items()) {
        auto* graphics = dynamic_cast<GraphicsNode*>(item);
        if (graphics && graphics->node() == node)
            return graphics;
    }
    return nullptr;
}

// Prefers the item of the target itself and falls back to the row of its disk. Null means that
// neither is in the scene.
GraphicsNode* DeviceListViewCtrl::itemOfTarget(ProcessTag* tag) const
{
    NodeCore* target = tag->target();
    if (GraphicsNode* item = findNodeItem(scene(), target))
        return item;
    return findNodeItem(scene(), deviceOf(target));
}

DeviceItem* DeviceListViewCtrl::rowOfItem(GraphicsNode* item) const
{
    for (QGraphicsItem* up = item; up; up = up->parentItem()) {
        auto* row = dynamic_cast<DeviceItem*>(up);
        if (row && m_arrival.contains(row))
            return row;
    }
    return nullptr;
}

void DeviceListViewCtrl::releaseTask(ProcessTag* tag)
{
    // Starts from the rows instead of the scene, so blocks under hidden rows let go of the tag
    // too. The tag is only compared as a pointer here, never read.
    QList<QGraphicsItem*> items(m_arrival.begin(), m_arrival.end());
    while (!items.isEmpty()) {
        QGraphicsItem* item = items.takeLast();
        auto* graphics = dynamic_cast<GraphicsNode*>(item);
        if (graphics && graphics->task() == tag)
            graphics->setTask(nullptr);
        items << item->childItems();
    }
    m_tasks.remove(tag);
    m_memberRows.remove(tag);
}

// The item is given the text and colour, not the tag, so the label can go on blinking after the
// tag has been released.
void DeviceListViewCtrl::blink(GraphicsNode* item, ProcessTag* tag)
{
    // A success is said while the label blinks; the disk's partitions come
    // back after it. Anything else stays until the user looks.
    item->blinkState(statusText(tag), ActionState::resultColor(tag->result()), BlinkDuration,
                     tag->result() != kSucceeded);
}

void DeviceListViewCtrl::onExecutionStart(ProcessTag* tag)
{
    QMutexLocker lock(&m_mutex);
    // A tag can be reported twice, by the kernel and through onExecutionOptionsStart(); the second
    // report ends here.
    if (!tag || m_tasks.contains(tag))
        return;
    NodeCore* target = tag->target();
    NodeDevice* device = deviceOf(target);
    if (GraphicsNode* own = findNodeItem(scene(), device))
        own->refresh();
    GraphicsNode* r = itemOfTarget(tag);
    // The task of a disk that is not in the scene is not recorded, so its progress is ignored.
    // Completion looks for an item again by itself.
    if (!r) {
        updateLayout();
        return;
    }
    r->setTask(tag);
    m_tasks.insert(tag, r);
    r->refresh();

    const int kind = tag->processKind();
    DeviceItem* row = m_rows.value(device);
    // The target cannot be null here, since a null one finds no item above. The partitions drawn
    // will no longer hold, so they go at once, on the related disks as well, and the step for
    // member disks below is skipped.
    if ((target->testAny(+NodeAttr::Disk) || kind == KindClone) && row && rewritesDisk(kind)) {
        QList<DeviceItem*> rows{row};
        for (NodeDevice* related : device->relatedDevices())
            if (DeviceItem* other = m_rows.value(related))
                rows << other;
        for (DeviceItem* each : qAsConst(rows)) {
            each->clearPartitionItems();
            each->clearState();
            each->refresh();
        }
        updateLayout();
        return;
    }

    // A volume on a dynamic disk or on a set the kernel assembled lies on other disks too.
    const auto onMembers = [](const NodeCore* node) {
        auto* partition = dynamic_cast<const NodePartition*>(node);
        return partition && (partition->kind() & (PartitionDynamic | PartitionOnAssembly));
    };
    NodeCoreList members;
    if (target->testAny(+NodeAttr::Partition)) {
        auto* partition = dynamic_cast<NodePartition*>(target);
        if (partition && (onMembers(partition) || partition->testStorageState(VolumeOnMembers)))
            partition->raidMemberDevices(members);
    } else if (target->testAny(+NodeAttr::Drive)) {
        auto* drive = dynamic_cast<NodeDrive*>(target);
        if (drive && (drive->testVolumeState(VolumeOnMembers) || onMembers(drive->parent())))
            drive->raidMemberDevices(members);
    }
    // The item that carries the task and the target's own row are passed over, as they show it
    // already. The others are noted in m_memberRows, the only place from which progress and
    // completion reach them.
    for (NodeCore* member : qAsConst(members)) {
        DeviceItem* memberRow = m_rows.value(dynamic_cast<NodeDevice*>(member));
        if (!memberRow || memberRow->scene() != scene() || memberRow == r || memberRow == row)
            continue;
        memberRow->setTask(tag);
        m_memberRows[tag].append(memberRow);
        memberRow->refresh();
    }
    updateLayout();
}

void DeviceListViewCtrl::onExecutionProgress(ProcessTag* tag)
{
    // Uses the item recorded at the start instead of searching the scene, as this runs for every
    // step of a task. It only refreshes, without a layout.
    GraphicsNode* item = tag ? m_tasks.value(tag) : nullptr;
    if (!item)
        return;
    if (DeviceItem* row = rowOfItem(item))
        row->refresh();
    item->refresh();
    for (DeviceItem* member : m_memberRows.value(tag))
        member->refresh();
}

void DeviceListViewCtrl::onExecutionComplete(ProcessTag* tag)
{
    QMutexLocker lock(&m_mutex);
    if (!tag)
        return;
    // Searched afresh because the blocks may have been rebuilt since the start; the recorded item
    // is only the fallback.
    GraphicsNode* q = itemOfTarget(tag);
    if (!q)
        q = m_tasks.value(tag);
    if (q) {
        if (DeviceItem* row = rowOfItem(q)) {
            NodeDevice* device = deviceOf(tag->target());
            DeviceItem* own = device ? m_rows.value(device) : nullptr;
            if (own && rewritesDisk(tag->processKind())) {
                // Cleared once more before building, since an update of the disk during the task
                // may have created blocks in the meantime.
                own->clearPartitionItems();
                own->createPartitionItems();
            }
            (own ? own : row)->refresh();
        }
        // A rebuilt row has new blocks: the target's block is found again.
        if (GraphicsNode* again = itemOfTarget(tag))
            q = again;
        blink(q, tag);
    }
    // Members drop the tag before they blink, so the result is shown on a row that no longer has a
    // task.
    for (DeviceItem* member : m_memberRows.value(tag)) {
        member->setTask(nullptr);
        blink(member, tag);
        member->refresh();
    }
    // Must come last: it removes the member list that the loop above reads, and clears the tag
    // from any item that still has it.
    releaseTask(tag);
}

void DeviceListViewCtrl::onExecutionOptionsStart(ProcessingOptions* options)
{
    if (!options)
        return;
    // A result left on the disk from an earlier run is removed before the new one begins.
    if (GraphicsNode* item = findNodeItem(scene(), options->device())) {
        item->clearState();
        item->refresh();
    }
    if (options->mask & MaskFollowTags)
        for (ProcessTag* tag : options->tags())
            onExecutionStart(tag);
}

void DeviceListViewCtrl::onExecutionOptionsComplete(ProcessingOptions* options)
{
    if (!options)
        return;
    for (ProcessTag* tag : options->tags()) {
        if (GraphicsNode* item = itemOfTarget(tag)) {
            item->setTask(nullptr);
            blink(item, tag);
        }
        m_tasks.remove(tag);
        // Runs while the tag's entry in m_memberRows still exists, so the member disks show the
        // result too; releaseTask() then removes that entry.
        if (options->mask & MaskFollowTags)
            onExecutionComplete(tag);
        // The options delete their records next.
        releaseTask(tag);
    }
    NodeDevice* device = options->device();
    if (DeviceItem* row = m_rows.value(device)) {
        row->refresh();
        // The disk's row shows the overall result only when the disk itself is the first target.
        // For a partition the result stays on its block.
        if (device == options->firstTarget())
            row->blinkState(options->entryText(QStringLiteral("status")),
                            ActionState::resultColor(options->result()), BlinkDuration,
                            options->result() != kSucceeded);
    }
    updateLayout();
}

void DeviceListViewCtrl::onExecutionChanged()
{
    relayout();
    updateLayout();
}

// ---- Selection and input

NodeCoreList DeviceListViewCtrl::selectedNodes() const
{
    // Selected items without a node are left out, and the order is the scene's, not that of the
    // rows on screen.
    NodeCoreList nodes;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        auto* graphics = dynamic_cast<GraphicsNode*>(item);
        if (NodeCore* node = graphics ? graphics->node() : nullptr)
            nodes << node;
    }
    return nodes;
}

void DeviceListViewCtrl::onNodeChanged(NodeCore* node)
{
    // A change to any node of a disk refreshes that disk's row; a node of an unlisted disk changes
    // nothing.
    QMutexLocker lock(&m_mutex);
    if (DeviceItem* row = m_rows.value(deviceOf(node)))
        row->refresh();
}

void DeviceListViewCtrl::onSelectAll()
{
    for (QGraphicsItem* item : scene()->items()) {
        item->clearFocus();
        // The exact type is compared, so only disk rows are selected and their partition blocks
        // are not.
        if (typeid(*item) == typeid(DeviceItem))
            item->setSelected(true);
    }
}

void DeviceListViewCtrl::onSelectionChanged()
{
    // Turns away a nested call, should clearing a label change the selection again. Waiting for
    // the guard would hang, because the holder is further up the same call stack.
    if (!m_guard.tryAcquire())
        return;
    for (QGraphicsItem* item : scene()->selectedItems()) {
        auto* graphics = dynamic_cast<GraphicsNode*>(item);
        if (graphics && graphics->node())
            graphics->clearState();
    }
    // Each change starts the delay anew, so a burst such as a select all leads to one signal, sent
    // SelectionDelay after its last change.
    if (m_selectionTimer)
        killTimer(m_selectionTimer);
    m_selectionTimer = startTimer(SelectionDelay);
    m_guard.release();
}

void DeviceListViewCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_selectionTimer || !m_selectionTimer) {
        QGraphicsView::timerEvent(event);
        return;
    }
    // Qt timers repeat, so this one is stopped at its first tick. The id is reset before the
    // signal, so that a slot which changes the selection can start a new timer without having it
    // overwritten here.
    killTimer(m_selectionTimer);
    m_selectionTimer = 0;
    emit selectionChanged(this, selectedNodes());
}

void DeviceListViewCtrl::focusInEvent(QFocusEvent* event)
{
    if (!event->gotFocus())
        return;
    // The selection is sent again at once even though it has not changed, because another view may
    // have been the source until now.
    emit selectionSource(this);
    emit selectionChanged(this, selectedNodes());
}

void DeviceListViewCtrl::keyPressEvent(QKeyEvent* event)
{
    const QList<DeviceItem*> rows = sortedRows();
    if (rows.isEmpty()) {
        event->accept();
        return;
    }
    const int key = event->key();
    // Consumed without effect; the base class would scroll the view with them.
    if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Right) {
        event->accept();
        return;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down) {
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
    auto* focus = dynamic_cast<GraphicsNode*>(scene()->focusItem());
    // A focused partition block counts as its disk's row. Without a focused item the lookup gives
    // null, indexOf() gives -1 and the key does nothing.
    DeviceItem* current = focus ? m_rows.value(focus->device()) : nullptr;
    const int at = rows.indexOf(current);
    if (at < 0)
        return;
    const int step = key == Qt::Key_Up ? -1 : 1;
    // Hidden and unselectable rows are stepped over: from the first of three rows with the second
    // hidden, Down goes to index 2. At either end the loop runs out and the selection stays,
    // without wrapping round.
    for (int i = at + step; i >= 0 && i < rows.size(); i += step) {
        DeviceItem* next = rows.at(i);
        if (!isRowVisible(next) || !(next->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        scene()->clearSelection();
        next->setFocus(Qt::OtherFocusReason);
        next->setSelected(true);
        return;
    }
}

void DeviceListViewCtrl::resizeEvent(QResizeEvent* event)
{
    // Row width, scene size and the prompt's place all derive from the viewport, so they are
    // worked out again.
    updateLayout();
    QGraphicsView::resizeEvent(event);
}

// The caller owns the menu and must delete it. Null is possible when the selected nodes offer
// none.
QMenu* DeviceListViewCtrl::createContextMenu(quint32 flags)
{
    Framework::Application* app = Framework::Application::instance();
    const NodeCoreList nodes = selectedNodes();
    if (nodes.isEmpty()) {
        auto* menu = new QMenu(this);
        const auto add = [app, menu](const char* id) {
            if (QAction* command = app ? app->action(QLatin1String(id)) : nullptr)
                menu->addAction(command);
        };
        add("cmdRefresh");
        add("cmdNode_SelectAll");
        menu->addSeparator();
        add("cmdNode_StopAll");
        return menu;
    }
    QMenu* menu = nodes.contextMenu(flags | 0x10000000 | (nodes.size() > 1 ? 0x8 : 0));
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("inset_place_holder"))
            continue;
        // The menu may already end its part before the placeholder with one.
        const QList<QAction*> entries = menu->actions();
        // "Open, placeholder" becomes "Open, separator, refresh, select all". With a separator
        // already in front, or with the placeholder first in the menu, none is added.
        const int at = entries.indexOf(action);
        if (at > 0 && !entries.at(at - 1)->isSeparator()) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            menu->insertAction(action, separator);
        }
        if (QAction* refresh = app ? app->action(QStringLiteral("cmdRefresh")) : nullptr)
            menu->insertAction(action, refresh);
        if (QAction* all = app ? app->action(QStringLiteral("cmdNode_SelectAll")) : nullptr)
            menu->insertAction(action, all);
        // Removed only now, because the entries above are inserted in front of it.
        menu->removeAction(action);
        break;
    }
    return menu;
}

void DeviceListViewCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (!testAny(+DeviceViewAttr::ContextMenu))
        return;
    // A selection still waiting for its timer is announced now, so that listeners know the nodes
    // before a menu for them opens.
    if (m_selectionTimer) {
        killTimer(m_selectionTimer);
        m_selectionTimer = 0;
        emit selectionChanged(this, selectedNodes());
    }
    QPoint position = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QPointF corner;
        bool found = false;
        for (QGraphicsItem* item : scene()->selectedItems()) {
            const QRectF bounds = item->mapRectToScene(item->boundingRect());
            // The found flag lets the first item in whatever its position, since corner starts at
            // zero. With tops at 70 and 140 the corner is taken from the one at 70. With nothing
            // selected it stays at the scene's origin.
            if (!found || bounds.top() < corner.y()) {
                corner = bounds.topLeft();
                found = true;
            }
        }
        position = viewport()->mapToGlobal(mapFromScene(corner)) + QPoint(20, 20);
    }
    // The menu's loop may end with the program, which deletes the list and
    // the menu it owns.
    const QPointer<DeviceListViewCtrl> alive(this);
    const QPointer<QMenu> menu = createContextMenu(1);
    if (menu)
        menu->exec(position);
    // If the list was deleted during exec(), its menu went with it; the guarded pointer is then
    // null and this does nothing.
    delete menu.data();
    if (alive)
        event->accept();
}
