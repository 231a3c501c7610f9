/*
 * Draws a two-column check tree from a fixed table of attribute groups and keeps the checked ids
 * in a byte array, one byte per id. The two are kept in step both ways: fillTree sets the rows
 * from the array, and an edited item makes onItemChanged rebuild the array from the rows. Both
 * ways and the bulk check share a semaphore with one permit, so item signals raised by the code's
 * own changes are dropped. Loading and resetting replace the array first and refill the tree
 * afterwards; saving writes the array alone and does not look at the tree.
 */
#include "SmartRulesCtrl.h"

#include "Kernel/KernelTexts.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidgetItemIterator>

namespace {
const QString kElement = QStringLiteral("error-smart-filter");

// Ids must lie in 0 to 255, as the cast keeps the low eight bits: 256 would become 0. Where char
// is signed, 197 is held as -59, so a reader has to go through quint8 to get the id back.
QByteArray idBytes(std::initializer_list<int> ids)
{
    QByteArray bytes;
    for (int id : ids)
        bytes.append(char(quint8(id)));
    return bytes;
}

// Rows that carry an attribute: those the user can check.
bool isAttributeRow(const QTreeWidgetItem* item)
{
    // Headings get only Qt::ItemIsEnabled in fillTree, so this one flag tells the two kinds of row
    // apart.
    return item->flags() & Qt::ItemIsUserCheckable;
}
}

const QList<SmartAttributeGroup>& smartAttributeGroups()
{
    // Built once, so the titles keep the language that was active at the first call. The order
    // here is the order of the rows and therefore of the saved bytes.
    static const QList<SmartAttributeGroup> groups{
        {QCoreApplication::translate("SmartRulesCtrl", "Critical device status attributes"),
         idBytes({3, 5, 10, 197, 198})},
        {QCoreApplication::translate("SmartRulesCtrl", "Device error attributes"),
         idBytes({7, 13, 187, 200, 201, 250})},
        {QCoreApplication::translate("SmartRulesCtrl", "Drive lifetime information"), idBytes({4, 9, 192, 240})},
        {QCoreApplication::translate("SmartRulesCtrl", "Operating conditions information"),
         idBytes({199, 221, 231})},
    };
    return groups;
}

QString smartAttributeDescription(int id)
{
    // The texts are only marked here and translated at each call, unlike the group titles. The
    // context in the marks has to equal the one given to translate() or the lookup misses.
    static const struct {
        int id;
        const char* text;
    } kTexts[] = {
        {3, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Might indicate either a controller or a spindle bearing problem")},
        {4, QT_TRANSLATE_NOOP("SmartRulesCtrl",
                              "Estimated remaining life, based on the number of spin-up/spin-down cycles")},
        {5, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Indicates how many defective sectors were discovered on the drive "
                                                "and remapped using a spare sectors pool")},
        {7, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Frequency of the errors during disk head positioning")},
        {9, QT_TRANSLATE_NOOP("SmartRulesCtrl",
                              "Estimated remaining lifetime, based on the time a device was powered on")},
        {10, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Indicates severe controller or bearing problem")},
        {187, QT_TRANSLATE_NOOP("SmartRulesCtrl", "The number of UNC errors, i.e. read errors which Error "
                                                  "Correction Code (ECC) failed to recover")},
        {192, QT_TRANSLATE_NOOP("SmartRulesCtrl", "The number of unexpected power outages when the power was lost "
                                                  "before a command to turn off the disk is received")},
        {197, QT_TRANSLATE_NOOP("SmartRulesCtrl",
                                "Indicates how many suspected defective sectors are pending for further investigation")},
        {198, QT_TRANSLATE_NOOP("SmartRulesCtrl",
                                "Indicates how many defective sectors were found during the off-line scan")},
        {199, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Indicates that something is wrong with the connectors and/or "
                                                  "cables and CRC error detection code when Ultra-DMA 66 or 100 "
                                                  "is used")},
        {200, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Rate of errors during write operations")},
        {221, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Indicates if the errors are occurring attributed to the drive "
                                                  "shocking and mainly limited to the notebook hard drives")},
        {231, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Indicates the device temperature, if the appropriate sensor is "
                                                  "fitted, Celsius degrees")},
        {240, QT_TRANSLATE_NOOP("SmartRulesCtrl", "Time a disk head spent in the data zone, rather than in the "
                                                  "parking area or on a head ramp")},
        {241, QT_TRANSLATE_NOOP("SmartRulesCtrl",
                                "The total number of 512-byte sectors written during the entire lifetime of the device")},
    };
    for (const auto& entry : kTexts) {
        if (entry.id == id)
            return QCoreApplication::translate("SmartRulesCtrl", entry.text);
    }
    // Ids 13, 201 and 250 are in the groups but have no text, so their second column stays blank.
    return QString();
}

SmartRulesCtrl::SmartRulesCtrl(QWidget* parent) : QTreeWidget(parent), m_selectedIds(defaultSmartIds())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    setIndentation(9);
    setColumnCount(2);
    setHeaderLabels({QString(), QString()});
    setHeaderHidden(true);
    setProperty("cssClass", QStringLiteral("checklist"));
    fillTree();
    connect(this, &QTreeWidget::itemChanged, this, &SmartRulesCtrl::onItemChanged);
}

const QByteArray& SmartRulesCtrl::defaultSmartIds()
{
    // Listed in tree order, the order in which onItemChanged collects them, so unchecking a
    // default and checking it again gives the same bytes. In hexadecimal they are 05 0A C5 C6 C8
    // FA E7.
    static const QByteArray ids = idBytes({5, 10, 197, 198, 200, 250, 231});
    return ids;
}

int SmartRulesCtrl::countChecked(const QTreeWidget* tree)
{
    if (!tree)
        return 0;
    int count = 0;
    // The iterator takes a non-const tree; the loop only reads. A heading has no check state and
    // reads as unchecked, so it is not counted.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        if ((*it)->checkState(0) == Qt::Checked)
            ++count;
    }
    return count;
}

void SmartRulesCtrl::fillTree()
{
    // Filling rows raises itemChanged. Without the guard, onItemChanged would rebuild
    // m_selectedIds from a half-built tree and lose the ids whose rows do not exist yet.
    // tryAcquire does not wait: a nested call simply returns.
    if (!m_guard.tryAcquire())
        return;
    // Deletes the items, so no item pointer may be kept across a load or a reset.
    clear();
    QFont headingFont(QStringLiteral("Tahoma"), 9);
    headingFont.setBold(true);
    for (const SmartAttributeGroup& group : smartAttributeGroups()) {
        auto* heading = new QTreeWidgetItem(this, {group.title});
        heading->setFlags(Qt::ItemIsEnabled);
        heading->setFirstColumnSpanned(true);
        heading->setBackground(0, QColor(QStringLiteral("#FFF5E9")));
        heading->setFont(0, headingFont);
        heading->setSizeHint(0, QSize(0, 24));
        for (char byte : group.ids) {
            // Without the quint8 step a signed char would turn 197 into -59, and both the name and
            // the description would be looked up under that number.
            const int id = quint8(byte);
            auto* row = new QTreeWidgetItem(heading);
            row->setData(0, Qt::UserRole, id);
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            // Id 5 gives "[005]" and then the name. The name is put in last, so a percent sign in
            // it is not taken for a placeholder.
            row->setText(0, QStringLiteral("[%1] %2").arg(id, 3, 10, QLatin1Char('0')).arg(GetSmartAttributeName(uint(id))));
            row->setText(1, smartAttributeDescription(id));
            row->setCheckState(0, m_selectedIds.contains(byte) ? Qt::Checked : Qt::Unchecked);
        }
        heading->setExpanded(true);
    }
    resizeColumnToContents(0);
    resizeColumnToContents(1);
    m_guard.release();
}

void SmartRulesCtrl::onItemChanged(QTreeWidgetItem*, int)
{
    if (!m_guard.tryAcquire())
        return;
    // The whole array is rebuilt instead of patching one id, which keeps tree order and rules out
    // duplicates. A loaded id that has no row survives until this point and is dropped at the
    // first edit.
    m_selectedIds.clear();
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (isAttributeRow(*it) && (*it)->checkState(0) == Qt::Checked)
            m_selectedIds.append(char(quint8((*it)->data(0, Qt::UserRole).toUInt())));
    }
    // Released before the signal, so a slot that calls back into selectAll() or loadXml() is not
    // turned away by the guard.
    m_guard.release();
    emit completeChanged();
}

void SmartRulesCtrl::setAllChecks(bool on)
{
    // With the guard held, the itemChanged of each row is ignored, and listeners get a single
    // completeChanged for the whole pass, even when no row changed.
    if (!m_guard.tryAcquire())
        return;
    m_selectedIds.clear();
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (!isAttributeRow(*it))
            continue;
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        if (on)
            m_selectedIds.append(char(quint8((*it)->data(0, Qt::UserRole).toUInt())));
    }
    m_guard.release();
    emit completeChanged();
}

// Overrides the view's own slot: selecting everything here means checking every attribute row, not
// highlighting rows.
void SmartRulesCtrl::selectAll()
{
    setAllChecks(true);
}

void SmartRulesCtrl::uncheckAll()
{
    setAllChecks(false);
}

void SmartRulesCtrl::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = element.child(kElement);
    own.clear(true);
    own.setHexText(m_selectedIds);
    if (saveDocument)
        own.save();
}

void SmartRulesCtrl::loadXml(SettingsXmlElement element)
{
    // If the element yields no bytes, the list comes up with nothing checked; the defaults are not
    // put back here. No completeChanged follows, because fillTree holds the guard.
    m_selectedIds = element.child(kElement).hexTextToBytes();
    fillTree();
}

void SmartRulesCtrl::resetDefaults()
{
    m_selectedIds = defaultSmartIds();
    fillTree();
}
