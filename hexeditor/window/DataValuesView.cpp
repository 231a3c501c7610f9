/*
 * Shows the bytes at the editor's caret as a two-column list of interpreted values, with menus to
 * choose fields, base and locale. Editor signals store bytes, position texts and byte order in
 * members; refresh() packs these through settings() and rebuilds the rows from fieldTable(). Menu
 * handlers change the same members and go through changed(), except the byte order, which is
 * signalled to the outside instead of saved. Two one-permit semaphores act as re-entrancy flags:
 * m_updating during a rebuild or load, m_stateGuard during a byte order change. The actions must
 * exist before the tool bar is filled.
 */
#include "DataValuesView.h"

#include "FileIcon.h"
#include "PanelSupport.h"

#include "Themes.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace HexEditor {

using namespace Inspector;

namespace {

constexpr int NameWidth = 30;

// The fallback applies when the theme yields no valid colour. QColor built from a QRgb ignores the
// alpha byte, so six hex digits give an opaque colour.
QColor themeColor(const char* key, QRgb fallback)
{
    const QColor color = ThemePalette::current().color(QLatin1String(key));
    return color.isValid() ? color : QColor(fallback);
}

// Plain function so that it can be passed as a callback in the settings; the context must point to
// a QFont, which is what settings() supplies.
bool fontHasGlyph(QChar ch, const void* context)
{
    return QFontMetrics(*static_cast<const QFont*>(context)).inFont(ch);
}

// Pads the name with dots to NameWidth: a 4-character name gets 26 dots before its value. A name
// longer than 30 characters is not cut, so its value simply starts further right.
QString fieldLine(const QString& name, const QString& value)
{
    return name.leftJustified(NameWidth, QLatin1Char('.')) + value;
}

}

// --- List ----------------------------------------------------------------

void DataInspectorView::TreeWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // The grid is painted before the base class draws the row, so the row's own content lies on
    // top of the lines.
    const QColor grid = themeColor("hex-view/bookmark/from", 0x7CB5DF);
    painter->save();
    painter->setPen(grid);
    const QRect row = option.rect;
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    // Starting at the negative scroll offset keeps the vertical lines on the column edges while
    // scrolling. With widths 120 and 200 and a scroll of 30, the lines fall at x = 89 and x = 289.
    int x = -horizontalScrollBar()->value();
    for (int column = 0; column < header()->count(); ++column) {
        x += header()->sectionSize(column);
        painter->drawLine(x - 1, 0, x - 1, row.bottom());
    }
    painter->restore();
    QTreeWidget::drawRow(painter, option, index);
}

// --- Construction --------------------------------------------------------

DataInspectorView::DataInspectorView(QWidget* parent)
    : GenericView(QLatin1String(Name), parent, Panels::ViewAttributes)
{
    // Runs ahead of createActions and defaultToolBar, which load icons by resource path.
    Panels::registerResources();
    setWindowTitle(tr("Data Inspector"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new TreeWidget(central);
    m_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Name"), tr("Value")});
    // Row order carries meaning here, as refresh() places service rows first and a blank row after
    // them; sorting would mix them.
    m_tree->setSortingEnabled(false);
    m_tree->setRootIsDecorated(false);
    m_tree->setMinimumHeight(100);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_tree);
    setCentralWidget(central);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &DataInspectorView::onContextMenu);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &DataInspectorView::onUpdateActions);
    createActions();
    defaultToolBar();
    onUpdateActions();
}

void DataInspectorView::createActions()
{
    m_customize = new QMenu(this);
    m_fieldsMenu = m_customize->addMenu(tr("Fields"));
    for (const FieldInfo& info : fieldTable()) {
        // Service fields get no entry of their own; the single "Show Service Fields" switch below
        // turns them on and off as a group.
        if (isService(info.id))
            continue;
        QAction* entry = m_fieldsMenu->addAction(fieldName(info.id));
        entry->setCheckable(true);
        // A copy is captured because the lambda outlives the loop variable it would otherwise
        // refer to.
        const quint32 id = info.id;
        connect(entry, &QAction::toggled, this, [this, id](bool on) { onFieldToggled(id, on); });
        m_fieldActions.insert(id, entry);
    }
    m_fieldsMenu->addSeparator();
    m_showAll = m_fieldsMenu->addAction(tr("Show All"));
    connect(m_showAll, &QAction::triggered, this, &DataInspectorView::onShowAll);
    m_service = m_fieldsMenu->addAction(tr("Show Service Fields"));
    m_service->setCheckable(true);
    connect(m_service, &QAction::toggled, this, &DataInspectorView::onServiceToggled);

    m_customize->addSeparator();
    const QString formatNames[3] = {tr("Decimal"), tr("Hexadecimal"), tr("Octal")};
    for (int format = 0; format < 3; ++format) {
        m_formats[format] = m_customize->addAction(formatNames[format]);
        m_formats[format]->setCheckable(true);
        // Connected to triggered, not toggled, so only a user's choice runs onFormat and the
        // setChecked calls that move the mark do not.
        connect(m_formats[format], &QAction::triggered, this, [this, format] { onFormat(format); });
    }
    m_customize->addSeparator();
    m_useLocaleAction = m_customize->addAction(tr("Use Locale"));
    m_useLocaleAction->setCheckable(true);
    connect(m_useLocaleAction, &QAction::toggled, this, &DataInspectorView::onUseLocale);
    m_bigEndianAction = m_customize->addAction(tr("Big Endian"));
    m_bigEndianAction->setCheckable(true);
    m_bigEndianAction->setToolTip(tr("Interpret data as big endian"));
    connect(m_bigEndianAction, &QAction::toggled, this, &DataInspectorView::onBigEndianToggled);

    m_copyValue = Panels::makeAction(this, tr("Copy Value"), ":/edit/copy",
                                     tr("Copy selected value from Data Inspector to the clipboard"));
    m_copyField = Panels::makeAction(this, tr("Copy Field"), ":/edit/code/line",
                                     tr("Copy selected field (as it shown) from Data Inspector to the clipboard"));
    m_copyAll = Panels::makeAction(this, tr("Copy All"), ":/edit/code/all",
                                   tr("Copy all formatted data interpretation from Data Inspector to the clipboard"));
    connect(m_copyValue, &QAction::triggered, this, &DataInspectorView::copyValue);
    connect(m_copyField, &QAction::triggered, this, &DataInspectorView::copyField);
    connect(m_copyAll, &QAction::triggered, this, &DataInspectorView::copyAll);
    // The marks start from the member defaults; a later loadXml sets them again from the stored
    // values.
    syncChecks();
}

Framework::ToolBarCtrl* DataInspectorView::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    // The method can be called again after the constructor has done so; the flag keeps the entries
    // from being added twice.
    if (m_toolBarFilled)
        return bar;
    m_toolBarFilled = true;
    bar->set(Panels::ToolBarAttributes);
    QAction* customize = bar->addAction(fileIcon(QStringLiteral(":/tools/settings")), tr("Customize "));
    customize->setMenu(m_customize);
    // A button with an instant popup opens the menu on a plain click, as the action itself has no
    // handler.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(customize))) {
        button->setMenu(m_customize);
        button->setText(tr("Customize "));
        button->setPopupMode(QToolButton::InstantPopup);
    }
    bar->addSeparator();
    bar->addAction(m_copyValue);
    bar->addAction(m_copyField);
    bar->addAction(m_copyAll);
    return bar;
}

QString DataInspectorView::helpTopic() const
{
    return Panels::helpTopic("vx-inspector");
}

QString DataInspectorView::helpAnchor() const
{
    return helpTopic();
}

// --- Values --------------------------------------------------------------

Settings DataInspectorView::settings() const
{
    Settings s;
    s.bytes = m_bytes;
    s.bigEndian = m_bigEndian;
    s.useLocale = m_useLocale;
    s.format = m_format;
    s.locale = m_locale;
    s.sectorText = m_sectorText;
    s.offsetText = m_offsetText;
    s.hasGlyph = fontHasGlyph;
    // font() returns a reference to the font held by the tree, so this pointer stays usable beyond
    // this call, as long as the tree lives.
    s.glyphContext = &m_tree->font();
    return s;
}

Value DataInspectorView::fieldValue(quint32 id) const
{
    return Inspector::fieldValue(id, settings());
}

void DataInspectorView::refresh()
{
    // A call that arrives while a rebuild or a load holds the permit is dropped rather than
    // queued.
    if (!m_updating.tryAcquire())
        return;
    m_tree->clear();
    // One snapshot serves the whole loop, so the rows agree on bytes, base and byte order.
    const Settings s = settings();
    const QColor valid = themeColor("node/busy", 0x0033AA);
    const QColor invalid = themeColor("node/virtual", 0x3F51B5);
    int services = 0;
    for (const FieldInfo& info : fieldTable()) {
        // Field ids are bits in the m_fields mask, so a field is listed when its bit is set.
        if (!(m_fields & info.id))
            continue;
        const Value value = Inspector::fieldValue(info.id, s);
        auto* item = new QTreeWidgetItem({fieldName(info.id), value.text});
        item->setForeground(1, value.valid ? valid : invalid);
        // The id is kept on the item so that copyAllText can recognise service rows later.
        item->setData(0, Qt::UserRole, info.id);
        // Service rows are inserted at a running index from the top and the others appended,
        // whatever their order in the table. With two service rows they take rows 0 and 1, and the
        // blank separator below lands at row 2.
        if (isService(info.id))
            m_tree->insertTopLevelItem(services++, item);
        else
            m_tree->addTopLevelItem(item);
    }
    if (services > 0)
        m_tree->insertTopLevelItem(services, new QTreeWidgetItem(QStringList{QString(), QString()}));
    m_tree->resizeColumnToContents(0);
    m_tree->viewport()->update();
    // The permit goes back before the actions are updated, and it must be released on every path
    // or later refreshes would be ignored.
    m_updating.release();
    onUpdateActions();
}

// The header lines come from the members, while the field lines are read from the tree, so they
// show what the last refresh() put there.
QString DataInspectorView::copyAllText() const
{
    static const char* const formatNames[3] = {QT_TR_NOOP("Decimal"), QT_TR_NOOP("Hexadecimal"), QT_TR_NOOP("Octal")};
    QString text = QStringLiteral("Interpreting data: %1%2\n")
                       .arg(fieldValue(RawHex).text, m_bigEndian ? QStringLiteral(" as Big Endian") : QString());
    text += QStringLiteral("Reading from sector: %1, offset: %2\n\r").arg(m_sectorText, m_offsetText);
    text += QStringLiteral("%1 format%2\n\r")
                .arg(tr(formatNames[qBound(0, m_format, 2)]), m_useLocale ? QStringLiteral(", using Locale") : QString());
    for (int row = 0; row < m_tree->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(row);
        const quint32 id = item->data(0, Qt::UserRole).toUInt();
        // Skips the blank separator through its empty value, along with the service rows and any
        // field that has no text.
        if (item->text(1).isEmpty() || isService(id))
            continue;
        text += fieldLine(item->text(0), item->text(1)) + QLatin1Char('\n');
    }
    return text;
}

// --- Editor signals ------------------------------------------------------

void DataInspectorView::onEditorCursorMoved(Metrics::Caret caret)
{
    // Without metrics both sizes become 0: the offset is then just the column, and the sector is 0
    // instead of a division by zero.
    const quint64 perLine = caret.metrics ? caret.metrics->bytesPerLine : 0;
    const quint32 perSector = caret.metrics ? caret.metrics->bytesPerSector() : 0;
    // The offset counts from row 0, not from the start of the sector. With 16 bytes per line and
    // 512 per sector, row 33 and column 5 give offset 533 in sector 1.
    const quint64 offset = perLine * caret.row + caret.column;
    const quint64 sector = perSector ? offset / perSector : 0;
    m_sectorText = positionText(sector, m_locale);
    m_offsetText = positionText(offset, m_locale);
    m_bytes = caret.bytes;
    refresh();
}

void DataInspectorView::onEditorStateChanged(bool, bool, bool isBigEndian)
{
    // With the permit taken, the toggled signal raised by setChecked below reaches
    // onBigEndianToggled and is turned away there. A state report that comes back while the panel
    // itself is announcing a change is dropped here in the same way.
    if (!m_stateGuard.tryAcquire())
        return;
    m_bigEndian = isBigEndian;
    m_bigEndianAction->setChecked(isBigEndian);
    refresh();
    m_stateGuard.release();
}

// --- Menu handlers -------------------------------------------------------

void DataInspectorView::changed()
{
    save();
    refresh();
}

void DataInspectorView::onFieldToggled(quint32 id, bool on)
{
    m_fields = on ? (m_fields | id) : (m_fields & ~id);
    changed();
}

void DataInspectorView::onShowAll()
{
    // Each entry that was off emits toggled and so sets its bit through onFieldToggled. Service
    // fields have no entry in this map and keep their state.
    for (QAction* entry : qAsConst(m_fieldActions))
        entry->setChecked(true);
    changed();
}

void DataInspectorView::onServiceToggled(bool on)
{
    if (!m_updating.available())
        return;
    // Sets or clears the whole group of service bits and leaves the other fields' bits alone.
    m_fields = on ? (m_fields | ServiceFields) : (m_fields & ~ServiceFields);
    changed();
}

void DataInspectorView::onFormat(int format)
{
    if (!m_updating.available())
        return;
    m_format = format;
    // Makes the three checkable actions exclusive. Clicking the active one would uncheck it, so
    // its mark is set again here.
    for (int other = 0; other < 3; ++other) {
        const QSignalBlocker blocker(m_formats[other]);
        m_formats[other]->setChecked(other == format);
    }
    changed();
}

void DataInspectorView::onUseLocale(bool on)
{
    if (!m_updating.available())
        return;
    m_useLocale = on;
    changed();
}

void DataInspectorView::onBigEndianToggled(bool on)
{
    // The order of the tests matters: the guard is acquired only if no rebuild or load is running,
    // so an early return never leaves it held.
    if (!m_updating.available() || !m_stateGuard.tryAcquire())
        return;
    m_bigEndian = on;
    m_bigEndianAction->setChecked(on);
    refresh();
    // Emitted while the guard is still held, so an immediate answer from a receiver cannot start a
    // second round.
    emit bigEndianChanged(on);
    m_stateGuard.release();
}

// --- Clipboard -----------------------------------------------------------

void DataInspectorView::copyValue()
{
    if (const QTreeWidgetItem* item = m_tree->currentItem())
        QApplication::clipboard()->setText(item->text(1));
}

void DataInspectorView::copyField()
{
    if (const QTreeWidgetItem* item = m_tree->currentItem())
        QApplication::clipboard()->setText(fieldLine(item->text(0), item->text(1)));
}

void DataInspectorView::copyAll()
{
    QApplication::clipboard()->setText(copyAllText());
}

// --- Actions and menus ---------------------------------------------------

void DataInspectorView::onUpdateActions()
{
    // A current item can exist without being selected, so both are tested. The blank separator has
    // no value and leaves the two row actions disabled.
    const QTreeWidgetItem* item = m_tree->currentItem();
    const bool hasValue = item && item->isSelected() && !item->text(1).isEmpty();
    m_copyValue->setEnabled(hasValue);
    m_copyField->setEnabled(hasValue);
    m_copyAll->setEnabled(true);
}

// Builds a new menu per call from the shared actions and the Fields submenu, which the menu does
// not own. The caller should delete it, otherwise it stays until the panel goes.
QMenu* DataInspectorView::contextMenuAt(const QPoint& pos)
{
    const bool onRow = m_tree->itemAt(pos) != nullptr;
    m_copyValue->setEnabled(onRow);
    m_copyField->setEnabled(onRow);
    auto* menu = new QMenu(this);
    menu->addAction(m_copyValue);
    menu->addAction(m_copyField);
    menu->addAction(m_copyAll);
    menu->addSeparator();
    menu->addMenu(m_fieldsMenu);
    menu->addSeparator();
    for (QAction* format : m_formats)
        menu->addAction(format);
    menu->addSeparator();
    menu->addAction(m_useLocaleAction);
    menu->addAction(m_bigEndianAction);
    return menu;
}

void DataInspectorView::onContextMenu(const QPoint& pos)
{
    QMenu* menu = contextMenuAt(pos);
    // The position is relative to the viewport, not the tree with its header, so it is mapped from
    // there. exec blocks until the menu closes, which is why it can be deleted next.
    menu->exec(m_tree->viewport()->mapToGlobal(pos));
    delete menu;
    // contextMenuAt set the copy actions by the row under the mouse; this returns them to the
    // state of the selection.
    onUpdateActions();
}

// --- Settings ------------------------------------------------------------

void DataInspectorView::syncChecks()
{
    // Signals are blocked throughout because these marks follow the members; letting toggled
    // through would run the handlers and save again.
    for (auto it = m_fieldActions.cbegin(); it != m_fieldActions.cend(); ++it) {
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(m_fields & it.key());
    }
    const QSignalBlocker serviceBlocker(m_service);
    // Checked only when every service bit is set; a partial group shows as off.
    m_service->setChecked((m_fields & ServiceFields) == ServiceFields);
    for (int format = 0; format < 3; ++format) {
        const QSignalBlocker blocker(m_formats[format]);
        m_formats[format]->setChecked(format == m_format);
    }
    const QSignalBlocker localeBlocker(m_useLocaleAction);
    m_useLocaleAction->setChecked(m_useLocale);
}

void DataInspectorView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    if (!m_updating.tryAcquire())
        return;
    const SettingsXmlElement own = element.child(objectName());
    m_fields = own.readUInt({QStringLiteral("fields"), DefaultFields});
    const quint8 format = own.readUInt8({QStringLiteral("format"), 0});
    // A stored number above Octal falls back to Decimal, so m_format stays a valid index into
    // m_formats.
    m_format = format <= Octal ? int(format) : int(Decimal);
    m_useLocale = own.readBool({QStringLiteral("use-locale"), true});
    syncChecks();
    // Released before refresh(), which takes the same permit and would otherwise return with the
    // old rows still listed.
    m_updating.release();
    refresh();
}

void DataInspectorView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // The base class is told not to save, so the document is written once, after this panel's own
    // attributes are in it.
    GenericView::saveXml(element, false);
    const SettingsXmlElement own = element.child(objectName());
    own.writeAttribute(QStringLiteral("fields"), m_fields);
    own.writeAttribute(QStringLiteral("format"), m_format);
    own.writeAttribute(QStringLiteral("use-locale"), m_useLocale);
    if (saveDocument)
        element.save();
}

}
