/*
 * Keeps a tree of option pages, a stack showing one of them, the page headers and a status note in
 * step. preparePages adds the pages in m_sheets through setAdvanced, clearSheets and addSheets; an
 * enabled page gets a tree item and an entry in PageTreeIndex, which the status walks rely on. A
 * page's change signal reaches onDialogChanged, which validates the listed pages and writes the
 * combined result to the note. Selection, page moves and validation share one guard, so signals
 * raised while one of them runs do not start another. Switching advanced mode rebuilds the tree
 * from the same page objects, so item pointers do not survive it, but pages and keys do.
 */
#include "preferences/FeatureContainerDlg.h"

#include "FileIcon.h"
#include "SolutionNoteCtrl.h"
#include "Themes.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace WidgetStatus;

namespace {

constexpr quint16 kHeaderBits = SheetAttr::HeaderIcon | SheetAttr::HeaderTitle | SheetAttr::HeaderDescription;

QColor themeColor(const char* key)
{
    return ThemePalette::current().color(QLatin1String(key));
}

// The colour a page's message is written in, by its level.
QString levelColor(quint32 status)
{
    // With several bits set, the first one tested wins, so Error hides Warning. A status with none
    // of the four bits keeps the invalid colour.
    const char* key = "node/invalid";
    if (status & Error)
        key = "node/critical";
    else if (status & Warning)
        key = "node/warning";
    else if (status & Info)
        key = "text/signaling";
    else if (status & Ok)
        key = "node/success";
    return themeColor(key).name();
}

// Yields one sign at most, the first that matches: a page with both Warning and GroupChecked gets
// the warning sign. An empty result tells decorate to leave the icon bare.
QString overlayOf(quint32 status)
{
    if (status & (Stop | Error))
        return QStringLiteral(":/overlay/32/error");
    if (status & Forbidden)
        return QStringLiteral(":/overlay/32/forbidden");
    if (status & Warning)
        return QStringLiteral(":/overlay/32/warning");
    if (status & GroupChecked)
        return QStringLiteral(":/overlay/32/checked");
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------
// PageTreeIndex

void PageTreeIndex::insert(QTreeWidgetItem* item, FeatureSheet* sheet)
{
    // The three maps must change together. A repeated key would redirect m_keyToItem to the newer
    // item, which addSheet prevents by refusing keys already listed.
    m_itemToSheet.insert(item, sheet);
    m_sheetToItem.insert(sheet, item);
    m_keyToItem.insert(sheet->key(), item);
    sheet->setPageIndex(this);
}

void PageTreeIndex::clear()
{
    m_itemToSheet.clear();
    m_sheetToItem.clear();
    m_keyToItem.clear();
}

// An unset tree gives an empty list, and items without a page are skipped.
QList<FeatureSheet*> PageTreeIndex::topLevelSheets() const
{
    QList<FeatureSheet*> sheets;
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        if (FeatureSheet* page = sheet(tree->topLevelItem(i)))
            sheets.append(page);
    }
    return sheets;
}

// A null item gives an empty list, so a page that is not listed simply has no children and the
// walks end there.
QList<FeatureSheet*> PageTreeIndex::childrenOf(QTreeWidgetItem* item) const
{
    QList<FeatureSheet*> sheets;
    for (int i = 0; item && i < item->childCount(); ++i) {
        if (FeatureSheet* page = sheet(item->child(i)))
            sheets.append(page);
    }
    return sheets;
}

QList<FeatureSheet*> PageTreeIndex::sheetsInTreeOrder() const
{
    QList<FeatureSheet*> sheets;
    QList<FeatureSheet*> pending = topLevelSheets();
    while (!pending.isEmpty()) {
        FeatureSheet* page = pending.takeFirst();
        sheets.append(page);
        // Children go in front of the waiting siblings, which gives parents first without
        // recursion. With A and B on top and A1 below A, the queue runs A B, then A1 B, then B,
        // and the result is A, A1, B.
        pending = childrenOf(item(page)) + pending;
    }
    return sheets;
}

quint32 PageTreeIndex::completeStatus(QString& message) const
{
    // Ok is always added, so an empty tree reports Ok instead of zero.
    return Ok | statusOf(topLevelSheets(), message);
}

// Only reads the pages: unlike validateEach it neither updates controls nor touches the tree
// items, so it can run whenever a status is wanted. It descends by itself, whatever the value of
// flat.
quint32 PageTreeIndex::statusOf(const QList<FeatureSheet*>& sheets, QString& message) const
{
    quint32 result = 0;
    for (FeatureSheet* page : sheets) {
        const quint32 s = page->completeStatus(message);
        // What counts for OK is what the note names: a switched-off page
        // and the pages below it block nothing.
        const bool counts = !(s & SwitchedOff);
        if (counts)
            result |= s & MessageBits;
        const quint32 below = statusOf(childrenOf(item(page)), message);
        if (counts)
            result |= below & MessageBits;
    }
    return result;
}

quint32 PageTreeIndex::validate(QString& message, FeatureSheet* changed) const
{
    // Each listed page is visited once either way: a flat index passes the whole tree as one list
    // and validateEach does not descend, otherwise it gets the top level and recurses.
    return validateEach(flat ? sheetsInTreeOrder() : topLevelSheets(), message, changed);
}

quint32 PageTreeIndex::validateEach(const QList<FeatureSheet*>& sheets, QString& message,
                                    FeatureSheet* changed) const
{
    quint32 result = 0;
    for (FeatureSheet* page : sheets) {
        // The page reacts to the change first, so that the status read next describes its controls
        // as they are now.
        page->updateControls(changed);
        // Each page writes into its own string, because its text still needs the coloured title in
        // front before it joins the shared message.
        QString text;
        const quint32 s = page->completeStatus(text);
        if (!(s & SwitchedOff)) {
            const QString separator = message.isEmpty() ? QString() : QStringLiteral("<br/>");
            if (!text.isEmpty()) {
                // All four values go into a single arg call, which replaces the markers in one
                // pass. With chained calls, a percent sign followed by a digit in a title or text
                // could be taken for a marker.
                message += QStringLiteral("%1<b style='color:%2;'>%3</b>: %4")
                               .arg(separator, levelColor(s), page->title(), text);
            } else if (s & Blocking) {
                // A page that keeps OK disabled is named even without a message.
                message += QStringLiteral("%1<b style='color:%2;'>%3</b>").arg(separator, levelColor(s), page->title());
            }
            result |= s & MessageBits;
        }
        // Switched-off pages are decorated as well; this is what dims their entries.
        decorate(page, s);
        if (!flat) {
            const quint32 below = validateEach(childrenOf(item(page)), message, changed);
            if (!(s & SwitchedOff))
                result |= below & MessageBits;
        }
    }
    return result;
}

void PageTreeIndex::decorate(FeatureSheet* sheet, quint32 status) const
{
    QTreeWidgetItem* entry = item(sheet);
    if (!entry)
        return;
    // Starts from the page's own icon each time, so signs do not pile up and a sign disappears
    // once its status is gone.
    QPixmap pixmap = sheet->icon().pixmap(32, 32, QIcon::Normal, QIcon::Off);
    const QString overlay = overlayOf(status);
    if (!pixmap.isNull() && !overlay.isEmpty()) {
        const QPixmap sign = fileIcon(overlay).pixmap(16, 16);
        if (!sign.isNull()) {
            // The 16-pixel sign covers the lower left quarter of the 32-pixel icon. The painter's
            // scope ends before the pixmap is turned into an icon, since painting must be finished
            // by then.
            QPainter painter(&pixmap);
            painter.drawPixmap(0, 16, sign);
        }
    }
    entry->setIcon(0, QIcon(pixmap));
    const char* color = "text/controls";
    // Blocking is tested before the disabled states, so a page that holds back OK stands out even
    // if it is not enabled.
    if (status & Blocking)
        color = "text/critical";
    else if (!(status & Enabled) || (status & SwitchedOff))
        color = "text/disabled";
    entry->setForeground(0, themeColor(color));
}

// ---------------------------------------------------------------------------
// FeatureContainerDlg

FeatureContainerDlg::FeatureContainerDlg(quint16 attributes, QWidget* parent)
    : GenericDlg(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_attributes(attributes)
{
    // Must come first: the index and both connections below need the tree that it creates.
    buildForm();
    m_index.flat = !(attributes & SheetAttr::TaskDialog);
    m_index.tree = m_tree;
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &FeatureContainerDlg::onCurrentPageItemChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &FeatureContainerDlg::onItemDoubleClicked);
}

void FeatureContainerDlg::buildForm()
{
    // The object name is also the element under which loadXml and saveXml keep the dialog's state,
    // so renaming the dialog loses its stored default page and advanced flag.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FeatureContainerDlg"));
    resize(872, 675);
    setWindowTitle(tr("Dialog"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    // No margins here, so the dialog header reaches the window's edges; the content layout below
    // brings its own.
    outer->setContentsMargins(0, 0, 0, 0);
    m_header = new DialogHeaderCtrl(this);
    m_header->setObjectName(QStringLiteral("widgetHeader"));
    m_header->setMinimumHeight(20);
    // Stays hidden until showHeaders finds that the dialog has a single page.
    m_header->hide();
    outer->addWidget(m_header);

    auto* content = m_content = new QVBoxLayout;
    content->setObjectName(QStringLiteral("layoutContent"));
    content->setContentsMargins(9, 6, 9, 9);
    outer->addLayout(content, 1);
    auto* pages = new QHBoxLayout;
    pages->setObjectName(QStringLiteral("layoutPages"));
    pages->setSpacing(12);
    pages->setContentsMargins(0, 6, 0, pages->contentsMargins().bottom());
    content->addLayout(pages, 1);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treePages"));
    m_tree->setHeaderHidden(true);
    m_tree->setAnimated(true);
    m_tree->setWordWrap(true);
    m_tree->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    m_tree->setMinimumWidth(200);
    m_tree->setMaximumWidth(220);
    m_tree->setColumnCount(1);
    m_tree->setProperty("cssClass", QStringLiteral("pages"));
    m_tree->setIconSize(QSize(32, 32));
    m_tree->setIndentation(15);
    // Items keep the order in which addSheets adds them.
    m_tree->setSortingEnabled(false);
    pages->addWidget(m_tree);

    auto* stackColumn = new QVBoxLayout;
    stackColumn->setObjectName(QStringLiteral("layoutStack"));
    stackColumn->setSpacing(0);
    pages->addLayout(stackColumn, 1);
    m_pageHeader = new DialogHeaderCtrl(this);
    m_pageHeader->setObjectName(QStringLiteral("widgetPageHeader"));
    m_pageHeader->setProperty("cssClass", QStringLiteral("sheet-header"));
    stackColumn->addWidget(m_pageHeader);
    m_pageLayout = new QVBoxLayout;
    m_pageLayout->setObjectName(QStringLiteral("layoutPage"));
    m_pageLayout->setContentsMargins(0, 9, 0, 0);
    stackColumn->addLayout(m_pageLayout, 1);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_pageLayout->addWidget(m_stack);

    m_note = new SolutionNoteCtrl(this);
    m_note->setObjectName(QStringLiteral("widgetSolutionNote"));
    // An empty ready note is shown too.
    m_note->setTextRequired(false);
    content->addWidget(m_note);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                         | QDialogButtonBox::RestoreDefaults,
                                     this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    content->addWidget(m_buttons);

    // Keeps the dialog within the usable screen height. primaryScreen is null when there is no
    // screen, and then no limit is set.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumHeight(screen->availableGeometry().height());
}

QString FeatureContainerDlg::helpKey() const
{
    const FeatureSheet* page = currentSheet();
    return page ? page->helpKey() : QStringLiteral("get-started");
}

void FeatureContainerDlg::refreshContent()
{
    // Walks m_sheets and not the tree, so pages without an item are loaded as well.
    for (FeatureSheet* page : qAsConst(m_sheets)) {
        page->load();
        page->readOptions();
    }
}

void FeatureContainerDlg::applyContent()
{
    for (FeatureSheet* page : qAsConst(m_sheets)) {
        // A page left out of the tree (not enabled, or a second page with a
        // key already listed) must not overwrite what the listed one saved.
        QString scratch;
        if (!m_index.item(page) || !(page->completeStatus(scratch) & Enabled))
            continue;
        page->save();
        page->writeOptions();
    }
    // Runs once after the loop, so it covers what all the pages have stored.
    if (SettingsXml* settings = SettingsXml::instance())
        settings->save();
}

quint32 FeatureContainerDlg::completeStatus(QString& message) const
{
    return m_index.completeStatus(message);
}

bool FeatureContainerDlg::isComplete() const
{
    // The text is dropped, as only the level matters here. completeStatus is virtual, so a derived
    // dialog's own conditions count too.
    QString message;
    return !(completeStatus(message) & Blocking);
}

void FeatureContainerDlg::reloadContent()
{
    // Only listed pages are reset, parents before their children; a page left out of the tree
    // keeps its values.
    for (FeatureSheet* page : m_index.sheetsInTreeOrder())
        page->resetDefaults();
    emit completeChanged();
}

void FeatureContainerDlg::addSheets(const QList<FeatureSheet*>& pages, QTreeWidgetItem* parent)
{
    for (FeatureSheet* page : pages)
        addSheet(page, parent);
}

void FeatureContainerDlg::addSheet(FeatureSheet* page, QTreeWidgetItem* parent)
{
    // The first page with a key wins; a later one gets no item and does not enter the stack here.
    if (!page || m_index.itemByKey(page->key()))
        return;
    // The stack becomes the page's parent widget, even if the page is then left out of the tree.
    if (m_stack->indexOf(page) < 0)
        m_stack->addWidget(page);
    // Even a page left out of the tree loads from the dialog's element.
    page->setPageIndex(&m_index);
    QString scratch;
    // Returning here leaves out the whole branch, since the child pages are added further down.
    if (!(page->completeStatus(scratch) & Enabled))
        return;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, page->title());
    item->setIcon(0, page->icon());
    item->setToolTip(0, page->description());
    m_index.insert(item, page);
    // Unique connections are needed because setAdvanced adds the same pages again without
    // disconnecting them. Otherwise each rebuild would make one change run the slot once more.
    connect(page, &FeatureSheet::completeChanged, this, &FeatureContainerDlg::onDialogChanged, Qt::UniqueConnection);
    connect(page, &FeatureSheet::toggled, this, &FeatureContainerDlg::onDialogChanged, Qt::UniqueConnection);
    connect(page, &FeatureSheet::moveToSheet, this, &FeatureContainerDlg::onMoveToSheet, Qt::UniqueConnection);
    // The children go through the virtual addSheet too, so an override sees the pages of every
    // level.
    addSheets(page->childSheets(), item);
    page->updateControls(nullptr);
    item->setExpanded(page->testAny(SheetAttr::TreeExpanded));
    m_stack->setCurrentWidget(page);
}

// An unknown key falls back to the first top-level item, so the result is null only when the tree
// is empty.
QTreeWidgetItem* FeatureContainerDlg::itemForKey(const QString& key) const
{
    if (QTreeWidgetItem* item = m_index.itemByKey(key))
        return item;
    return m_tree->topLevelItemCount() > 0 ? m_tree->topLevelItem(0) : nullptr;
}

void FeatureContainerDlg::moveToSheet(const QString& key, const QVariant& data)
{
    QTreeWidgetItem* item = itemForKey(key);
    FeatureSheet* page = m_index.sheet(item);
    // Holding the guard lets onCurrentPageItemChanged show the page but not enter it; otherwise
    // the page would be entered twice, first without the data. If the guard is already taken, the
    // move is dropped.
    if (!page || !guard().tryAcquire())
        return;
    m_tree->setCurrentItem(item);
    page->enterSheet(data);
    guard().release();
}

void FeatureContainerDlg::onMoveToSheet(const QString& sheetName, const QVariant& data)
{
    moveToSheet(sheetName, data);
}

FeatureSheet* FeatureContainerDlg::currentSheet() const
{
    return m_index.sheet(m_tree->currentItem());
}

void FeatureContainerDlg::onCurrentPageItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    FeatureSheet* before = m_index.sheet(previous);
    // A null current item, as when the selection is cleared, is let through without asking the old
    // page.
    if (before && current && !before->isValid()) {
        // The page cannot be left yet: the selection snaps back.
        const QSignalBlocker block(m_tree);
        // Blocking the tree's signals keeps this selection change from calling the slot again.
        m_tree->setCurrentItem(previous);
        return;
    }
    FeatureSheet* page = m_index.sheet(current);
    if (!page)
        return;
    m_stack->setCurrentWidget(page);
    showHeaders(page);
    // While moveToSheet or preparePages holds the guard, the page is only shown here; they enter
    // it themselves.
    if (guard().tryAcquire()) {
        page->enterSheet(QVariant());
        emit viewHelpContext(this);
        guard().release();
    }
}

void FeatureContainerDlg::showHeaders(FeatureSheet* page)
{
    // A lone page uses the header across the whole dialog in place of the one above the page,
    // which would otherwise repeat it.
    const bool single = m_index.size() == 1;
    const auto fill = [page](DialogHeaderCtrl* header) {
        header->setHeader(page->testAny(SheetAttr::HeaderIcon) ? page->icon() : QIcon(),
                          page->testAny(SheetAttr::HeaderTitle) ? page->title() : QString(),
                          page->testAny(SheetAttr::HeaderDescription) ? page->description() : QString());
    };
    if (single) {
        m_header->show();
        applyDropShadow(m_header, true);
        fill(m_header);
        m_pageHeader->hide();
    } else {
        m_header->hide();
        const bool shown = page->testAny(kHeaderBits);
        m_pageHeader->setVisible(shown);
        if (shown)
            fill(m_pageHeader);
    }
    updatePageMargins();
}

void FeatureContainerDlg::updatePageMargins()
{
    // isVisibleTo also works before the dialog is on screen, when isVisible would be false for
    // each child. A lone page gets margins 27 and 0; one of several with a visible header gets 0
    // and 18.
    m_pageLayout->setContentsMargins(m_index.size() == 1 ? 27 : 0, m_pageHeader->isVisibleTo(this) ? 18 : 0, 0, 0);
}

void FeatureContainerDlg::onItemDoubleClicked(QTreeWidgetItem*, int)
{
    FeatureSheet* page = currentSheet();
    // Both attributes are required, since only a titled group with a check box can be switched
    // from the tree.
    if (!page || !page->testAll(SheetAttr::GroupTitled | SheetAttr::GroupCheckable))
        return;
    if (QGroupBox* box = page->groupBox())
        box->setChecked(!box->isChecked());
}

void FeatureContainerDlg::onDialogChanged()
{
    // updateControls may make pages report further changes during validation. Those calls end here
    // instead of recursing.
    if (!guard().tryAcquire())
        return;
    // The sender is a page when one of its signals led here. For any other caller the page on
    // display counts as the changed one.
    auto* changed = qobject_cast<FeatureSheet*>(sender());
    if (!changed)
        changed = currentSheet();
    QString message;
    const quint32 s = m_index.validate(message, changed);
    const quint32 level = s & 0xFFD0;
    // Pages with nothing to say add no level of their own.
    if ((level & ~Ok) == 0) {
        const QString ok = buttonText(QDialogButtonBox::Ok);
        m_note->showNote(Ok, testDialogAttributes(SheetAttr::TaskDialog)
                                 ? tr("Ready! Click <b>%1</b> to commence execution.").arg(ok)
                                 : tr("Ready!"));
    } else {
        m_note->showNote(level, message);
    }
    // Called with the guard still held, so a change raised from there does not start another
    // validation.
    GenericDlg::onDialogChanged();
    guard().release();
}

void FeatureContainerDlg::setDialogAttribute(quint16 mask, bool on)
{
    // The operators widen the operands to int, hence the casts back. Clearing 0x0001 in 0x0005
    // leaves 0x0004.
    m_attributes = on ? quint16(m_attributes | mask) : quint16(m_attributes & ~mask);
}

void FeatureContainerDlg::preparePages(const QString& key)
{
    setButtonBox(m_buttons);
    // Held while the pages are built and the first one is entered, so their signals do not
    // validate a half-filled tree.
    guard().acquire();
    bool advancedContent = false;
    for (const FeatureSheet* page : qAsConst(m_sheets))
        advancedContent |= page->testAny(SheetAttr::AdvancedContent);
    if (advancedContent && !m_advancedButton) {
        m_advancedButton = addButton(tr("Show &Advanced"), QDialogButtonBox::ResetRole);
        if (m_advancedButton) {
            m_advancedButton->setCheckable(true);
            m_advancedButton->setChecked(testDialogAttributes(SheetAttr::AdvancedMode));
        }
    }
    // Fills the tree, so it must come before itemForKey. An empty key then means the stored
    // default page, and failing that the first page.
    setAdvanced(testDialogAttributes(SheetAttr::AdvancedMode));
    if (QTreeWidgetItem* item = itemForKey(key.isEmpty() ? m_defaultPage : key)) {
        m_tree->setCurrentItem(item);
        if (FeatureSheet* page = m_index.sheet(item))
            page->enterSheet(QVariant());
    }
    guard().release();
    // Sent after the release, because a validation started under the guard would return at once.
    emit completeChanged();
}

void FeatureContainerDlg::setAdvanced(bool on)
{
    const FeatureSheet* current = currentSheet();
    // Remembers the page by key, because clearSheets deletes the tree items.
    const QString key = current ? current->key() : QString();
    // The flag must be set before the pages are added again, since addSheet reads their status to
    // decide which ones are listed.
    for (FeatureSheet* page : qAsConst(m_sheets))
        page->setFlag(SheetAttr::AdvancedMode, on);
    setDialogAttribute(SheetAttr::AdvancedMode, on);
    clearSheets();
    addSheets(m_sheets, nullptr);
    // With a single page there is nothing to choose, so the tree is hidden.
    m_tree->setVisible(m_index.size() != 1);
    if (QTreeWidgetItem* item = itemForKey(key))
        m_tree->setCurrentItem(item);
    emit completeChanged();
}

void FeatureContainerDlg::clearSheets()
{
    // The index is emptied before the tree deletes its items, so no lookup can return a deleted
    // one. Blocking the signals keeps the selection slot from running meanwhile.
    m_index.clear();
    {
        const QSignalBlocker block(m_tree);
        m_tree->clear();
    }
    // removeWidget does not delete the page or change its parent, which is why addSheets can put
    // the same objects back.
    while (m_stack->count() > 0)
        m_stack->removeWidget(m_stack->widget(0));
}

void FeatureContainerDlg::loadXml(SettingsXmlElement element)
{
    const SettingsXmlElement own = element.child(objectName());
    m_defaultPage = own.readString({QStringLiteral("default"), QString()});
    // A stored value can only switch advanced mode on; false or a missing entry leaves the
    // constructor's attribute as it is. If the button does not exist yet, preparePages takes its
    // state from this attribute.
    if (own.readBool({QStringLiteral("advanced"), false})) {
        setDialogAttribute(SheetAttr::AdvancedMode, true);
        if (m_advancedButton)
            m_advancedButton->setChecked(true);
    }
}

void FeatureContainerDlg::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement own = element.child(objectName());
    // With no current page the stored default is left untouched.
    if (const FeatureSheet* page = currentSheet())
        own.writeAttribute(QStringLiteral("default"), page->key());
    own.writeAttribute(QStringLiteral("advanced"), m_advancedButton && m_advancedButton->isChecked());
    if (saveDocument)
        own.save();
}
