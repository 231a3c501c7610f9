/*
 * Keeps a disk item, its radio buttons and the style word in step while the user chooses what part
 * of a disk to work on. A toggled button goes down to the item as a selection by kinds; a changed
 * scene selection comes back up and checks the button that describes it. The two directions would
 * set each other off, so their handlers share the one permit of m_guard and return when it is
 * taken. updateSelectionButtons derives the buttons and the height from the style word and the
 * item's kinds, then relayout places everything.
 */
#include "devicemap/DeviceViewCtrl.h"
#include "GuardTry.h"

#include "devicemap/DeviceItem.h"
#include "devicemap/PartitionItem.h"
#include "NodeDevice.h"
#include "NodePartition.h"

#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScrollBar>

namespace {

// A bit of NodePartition::kind(), not of the selection kinds, where unallocated space is 0x08.
constexpr quint32 KindUnallocated = 0x20;

}

DeviceViewCtrl::DeviceViewCtrl(NodeDevice* device, QWidget* parent)
    : QGraphicsView(parent), IDeviceViewStyle(DefaultStyle)
{
    setProperty("cssClass", QStringLiteral("device-view"));
    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    connect(scene, &QGraphicsScene::selectionChanged, this, &DeviceViewCtrl::onSelectionChanged);

    m_deviceItem = new DeviceItem(nullptr, value(), this);
    connect(m_deviceItem, &IDeviceItem::selectedRangeChanged, this, [this](DiskArea range) {
        emit selectedRangeChanged(range);
        emit completeChanged();
    });
    connect(m_deviceItem, &IDeviceItem::nodeActivated, this,
            [this](NodeCore*) { emit selectionActivated(this, selectedNodes()); });
    connect(m_deviceItem, &IDeviceItem::itemPartitionSelected, this,
            [this](PartitionItem*) { emit selectionChanged(this, selectedNodes()); });
    scene->addItem(m_deviceItem);

    // Nothing to scroll: relayout makes the scene exactly as large as the viewport.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("widgetAreaSelectors"));
    m_panelLayout = new QHBoxLayout(m_panel);
    m_panelLayout->setObjectName(QStringLiteral("gridLayout_2"));
    const QMargins margins = m_panelLayout->contentsMargins();
    m_panelLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);
    // Holds the addresses of the member pointers, so that the loop can fill them. The names are
    // the ones button() looks up; the texts are only marked here and translated by tr() in the
    // loop.
    const struct {
        QRadioButton** button;
        const char* name;
        const char* text;
    } buttons[] = {
        {&m_device, "rbAreaDevice", QT_TR_NOOP("Select all disk space")},
        {&m_all, "rbAreaAll", QT_TR_NOOP("Select all partitions")},
        {&m_logical, "rbAreaLogical", QT_TR_NOOP("Select all &volumes")},
        {&m_unallocated, "rbAreaUnalloc", QT_TR_NOOP("Select all &unallocated space")},
        {&m_partSelection, "rbAreaPartSelection", QT_TR_NOOP("Select individual p&artitions")},
        {&m_selected, "rbAreaSelected", QT_TR_NOOP("Select &exact disk area")},
    };
    for (const auto& b : buttons) {
        *b.button = new QRadioButton(tr(b.text), m_panel);
        (*b.button)->setObjectName(QLatin1String(b.name));
        m_panelLayout->addWidget(*b.button);
        connect(*b.button, &QRadioButton::toggled, this, &DeviceViewCtrl::onSelectionStyleToggled);
    }

    // Held to the end of the constructor: a handler set off by filling the item finds the permit
    // taken and returns.
    GuardTry guard(m_guard);
    m_deviceItem->setDevice(device);
    updateSelectionButtons();
}

DeviceViewCtrl::~DeviceViewCtrl()
{
    // The scene's last selection changes come while the items go.
    if (QGraphicsScene* own = scene())
        disconnect(own, nullptr, this, nullptr);
    // The scene is a child of the view, so a base destructor deletes it with the item, when this
    // class's members are already gone. A signal sent then must not reach the lambdas.
    disconnect(m_deviceItem, nullptr, this, nullptr);
}

void DeviceViewCtrl::setDevice(NodeDevice* device)
{
    GuardTry guard(m_guard);
    m_deviceItem->setDevice(device);
    updateSelectionButtons();
}

NodeCoreList DeviceViewCtrl::selectedNodes() const
{
    return m_deviceItem ? m_deviceItem->selectedNodes() : NodeCoreList();
}

void DeviceViewCtrl::selectNodes(const NodeCoreList& nodes, bool force)
{
    if (m_deviceItem)
        m_deviceItem->selectNodes(nodes, force);
}

DiskArea DeviceViewCtrl::selectedRange() const
{
    return m_deviceItem ? m_deviceItem->selectedRange() : DiskArea(0, 0);
}

void DeviceViewCtrl::setSelectedRange(const DiskArea& range)
{
    if (m_deviceItem)
        m_deviceItem->setSelectedRange(range);
}

// Null when no button has that object name.
QRadioButton* DeviceViewCtrl::button(const QString& name) const
{
    return m_panel->findChild<QRadioButton*>(name);
}

// The arguments are not needed, because the item takes over the whole word. The buttons and the
// height depend on the word too, so they follow.
void DeviceViewCtrl::changed(Word, Word)
{
    if (!m_deviceItem)
        return;
    m_deviceItem->set(value());
    updateSelectionButtons();
}

// Only 0x01, 0x02, 0x08 and 0x40 count as choices. Kinds 0x09 give 0x09 & 0x08, which is not zero,
// and the panel shows; kinds 0x11 leave the single choice 0x01, and it stays hidden.
bool DeviceViewCtrl::isPanelShown() const
{
    const quint8 kinds = m_deviceItem ? m_deviceItem->selectionKinds() : 0;
    const quint8 choices = kinds & 0x4B;
    // More than one bit of the choices.
    return testAny(+DeviceViewAttr::SelectionButtons) && kinds != 0 && (choices & (choices - 1)) != 0;
}

void DeviceViewCtrl::updateSelectionButtons()
{
    const quint8 kinds = m_deviceItem ? m_deviceItem->selectionKinds() : 0;
    m_device->setVisible(kinds & 0x01);
    m_all->setVisible(kinds & 0x0E);
    m_logical->setVisible(kinds & 0x10);
    m_unallocated->setVisible(kinds & 0x08);
    // Never shown, yet needed: checking it is how the visible buttons of the exclusive group all
    // become unchecked when none describes the selection.
    m_partSelection->setVisible(false);
    m_selected->setVisible(kinds & 0x40);
    checkMatchingButton();

    // The height adds up from the parts in use: panel, title line and partition blocks make 74 +
    // 20 + 15 = 109. The 19 for the range selector is what IDeviceItem::contentRect() takes off
    // the bottom.
    int h = 50;
    if (isPanelShown()) {
        // Stretches of earlier calls would pile up. The loop runs backwards because takeAt()
        // shifts the later indexes, and it hands over the item, hence the delete.
        for (int i = m_panelLayout->count() - 1; i >= 0; --i)
            if (m_panelLayout->itemAt(i)->spacerItem())
                delete m_panelLayout->takeAt(i);
        m_panelLayout->insertStretch(0);
        // isHidden() tells the button's own setting; isVisible() would be false as long as the
        // panel or the control is not on screen.
        if (!m_selected->isHidden())
            m_panelLayout->addStretch();
        m_panel->show();
        h = 74;
    } else {
        m_panel->hide();
    }
    if (testAny(+DeviceViewAttr::RangeSelector))
        h += 19;
    if (testAny(+DeviceViewAttr::TitleLine) || testAll(DeviceViewAttr::InfoPanel | DeviceViewAttr::Compact))
        h += 20;
    if (testAny(+DeviceViewAttr::PartitionBlocks))
        h += 15;
    // An unchanged height brings no resize event, so relayout() is called here as well.
    setFixedHeight(h);
    relayout();
}

void DeviceViewCtrl::relayout()
{
    const QRect r = viewport()->rect();
    QRectF item = QRectF(r).adjusted(0, 0, 1, 1);
    if (isPanelShown()) {
        QRect panel = r;
        // With a viewport 74 high, bottom() is 73: the panel takes rows 49 to 72 and the item ends
        // at 45. The panel is a child of the view, not of the viewport, hence the translation.
        panel.setTop(r.bottom() - 24);
        panel.setHeight(24);
        m_panel->setGeometry(panel.translated(viewport()->pos()));
        item.setBottom(panel.top() - 4);
    }
    if (m_deviceItem)
        m_deviceItem->setItemRect(item);
    if (scene()) {
        scene()->setSceneRect(r);
        scene()->update();
    }
}

// Emits toggled, so the caller must hold m_guard, or the handler would select all over again.
void DeviceViewCtrl::check(QRadioButton* button)
{
    button->setChecked(true);
}

void DeviceViewCtrl::checkMatchingButton()
{
    if (!testAny(+DeviceViewAttr::SelectionButtons) || !m_deviceItem)
        return;
    const quint8 kinds = m_deviceItem->selectionKinds();
    // Blocks counted: n all, s selected, a available, u unallocated with us selected, o others
    // with os selected. Three volumes selected beside one free, available block give n = 4, s = o
    // = os = 3, which checks m_logical.
    int n = 0, s = 0, a = 0, u = 0, us = 0, o = 0, os = 0;
    bool diskSelected = m_deviceItem->isSelected();
    if (!diskSelected && scene()) {
        for (QGraphicsItem* item : scene()->items()) {
            auto* block = dynamic_cast<PartitionItem*>(item);
            if (!block || block->nestedLayout())
                continue;
            const bool selected = block->isSelected();
            ++n;
            s += selected;
            if ((kinds & 0x0E) && !block->testAny(+DeviceViewAttr::Unavailable))
                ++a;
            const NodePartition* node = block->partitionNode();
            if (node && (node->kind() & KindUnallocated)) {
                ++u;
                us += selected;
            } else {
                ++o;
                os += selected;
            }
        }
    }
    GuardTry guard(m_guard);
    if (!guard)
        return;
    if (diskSelected) {
        // In range mode without a selected disk, the checked button is left as it is.
        check(m_device);
    } else if (!m_deviceItem->testAny(+DeviceViewAttr::RangeSelector)) {
        if (s > 0 && (s == n || s == a))
            check(m_all);
        else if (s > 0 && os == o && o == s)
            check(m_logical);
        else if (s > 0 && us == u && u == s)
            check(m_unallocated);
        else
            check(m_partSelection);
    }
    if (!m_selected->isChecked())
        IDeviceViewStyle::setFlag(DeviceViewAttr::RangeSelector | DeviceViewAttr::SingleSelection, false);
}

// Comes from the button that goes off as well as from the one that goes on, so it ignores the
// argument and asks the buttons.
void DeviceViewCtrl::onSelectionStyleToggled(bool)
{
    if (!m_deviceItem)
        return;
    {
        GuardTry guard(m_guard);
        if (!guard)
            return;
        // Leaving the exact area gives Ctrl+click back as well.
        setFlag(DeviceViewAttr::RangeSelector | DeviceViewAttr::SingleSelection, false);
        if (m_device->isChecked()) {
            m_deviceItem->selectByKinds(0x01);
        } else if (m_all->isChecked()) {
            m_deviceItem->selectByKinds(0x0E);
        } else if (m_unallocated->isChecked()) {
            m_deviceItem->selectByKinds(0x08);
        } else if (m_logical->isChecked()) {
            m_deviceItem->selectByKinds(0x10);
        } else if (m_selected->isChecked()) {
            setFlag(DeviceViewAttr::RangeSelector | DeviceViewAttr::SingleSelection, true);
            m_deviceItem->selectByKinds(0);
        }
    }
    emit completeChanged();
}

void DeviceViewCtrl::onSelectionChanged()
{
    if (!m_deviceItem)
        return;
    {
        GuardTry guard(m_guard);
        if (!guard)
            return;
        emit selectionChanged(this, selectedNodes());
    }
    // Must come after the guard's scope: checkMatchingButton takes the same permit and would
    // otherwise return without doing anything.
    checkMatchingButton();
    emit completeChanged();
}

void DeviceViewCtrl::resizeEvent(QResizeEvent* event)
{
    relayout();
    QGraphicsView::resizeEvent(event);
}

void DeviceViewCtrl::showEvent(QShowEvent* event)
{
    // The constructor held the guard during its own update, so no button was matched then; this
    // call does it.
    updateSelectionButtons();
    QGraphicsView::showEvent(event);
}
