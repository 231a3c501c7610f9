#include "TemplatesView.h"

#include "OffsetEditCtrl.h"
#include "TemplateTreeCtrl.h"

#include "ByteFields.h"
#include "StorageKinds.h"

#include "ComponentInfo.h"
#include "Message.h"
#include "SettingsXml.h"
#include "ToolBarCtrl.h"

#include "Kernel/CDevice.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHeaderView>
#include <QMenu>

namespace HexEditor {
namespace Templates {

namespace {

constexpr quint32 ViewAttributes = 0x11;
// The hex editor component's feature bit for its own help topic.
constexpr quint64 OwnHelpFeature = 0x8;
constexpr int RowTextWidth = 60;
constexpr quint16 ToolBarAttributes = 0xBD;

const QVector<int>& defaultWidths()
{
    static const QVector<int> widths{200, 50, 80, 200, 50, 80, 80};
    return widths;
}

SettingsXmlElement templateSettings()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root().child(QStringLiteral("hex-editor")).child(QStringLiteral("templates"))
                    : SettingsXmlElement();
}

// Where each file system keeps the record its template shows, in bytes from
// the start of the volume: fixed by the format, whatever the sector size.
QPair<Type, quint64> fileSystemChoice(FileSystemKind kind)
{
    switch (kind) {
    case FsExtended: return {Mbr, 0};
    case FsFat: return {FatBoot, 0};
    case FsFat32: return {Fat32Boot, 0};
    case FsExFat: return {ExFatBoot, 0};
    case FsNtfs: return {NtfsBoot, 0};
    case FsHfsPlus: return {HfsBoot, 1024};
    case FsExt2: case FsExt3: case FsExt4: return {ExtBoot, 1024};
    case FsUfs: return {UfsBoot, 65536};
    case FsReFS: return {RefsBoot, 0};
    case FsBtrfs: return {BtrSuperBlock, 65536};
    case FsXfs: return {XfsBoot, 0};
    case FsJfs: return {JfsBoot, 32768};
    case FsApfs: return {ApfsBoot, 0};
    default: return {None, 0};
    }
}

// UFS2 keeps its superblock 64 KiB in; a UFS1 one, and the UFS2 one some
// makers write, lies at 8 KiB. The record's magic decides.
quint64 ufsSuperBlockAt(Storage* storage)
{
    constexpr int kMagicAt = 1372;
    for (quint64 at : {quint64(65536), quint64(8192)}) {
        const QByteArray magic = storage->read(DiskArea(at + kMagicAt, 4), false);
        const quint64 value = ByteFields::le(magic, 0, 4);
        if (magic.size() == 4 && (value == 0x19540119 || value == 0x011954))
            return at;
    }
    return 65536;
}

} // namespace

View::View(Storage* storage, QWidget* parent)
    : GenericView(QLatin1String(Name), parent, ViewAttributes), m_storage(storage), m_widths(defaultWidths())
{
    qRegisterMetaType<Model*>("HexEditor::Templates::Model*");
    qRegisterMetaType<Coloring>("HexEditor::Templates::Coloring");
    qRegisterMetaType<Context>("HexEditor::Templates::Context");
    setWindowTitle(tr("Templates"));

    m_tree = new TemplateTreeCtrl(this);
    setCentralWidget(m_tree);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &View::onContextMenu);
    connect(m_tree, &QAbstractItemView::activated, this, &View::onActivateItem);
    connect(m_tree, &QAbstractItemView::clicked, this, &View::onClickItem);
    connect(m_tree, &TemplateTreeCtrl::nodeSelected, this, [this](Node* node, Context context) {
        updateActions();
        emit nodeSelected(node, context);
    });

    m_selector = new SelectorCtrl(storage, this);
    connect(m_selector, &SelectorCtrl::templateSelected, this, &View::onTemplateSelected);
    connect(m_selector, &SelectorCtrl::templateModified, this, &View::templateModified);
    // Shown after the field editor has closed, not from inside its commit.
    connect(
        m_selector, &SelectorCtrl::editRefused, this,
        [this](const QString& reason) {
            Message::showMessage(QString(), reason, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 0, this);
        },
        Qt::QueuedConnection);
    m_primaryEdit = new OffsetEditCtrl(storage, this);
    m_copyEdit = new OffsetEditCtrl(storage, this);
    buildActions();
    defaultToolBar();
    load();
    updateActions();
}

View::~View()
{
    // The tree and picker outlive this part of the view; they must not call back into it.
    m_tree->header()->disconnect(this);
    m_tree->disconnect(this);
    m_selector->disconnect(this);
}

QString View::helpTopic() const
{
    return ComponentInfo::instance().hasFeatures(OwnHelpFeature) ? QStringLiteral("hex-viewer")
                                                                 : QStringLiteral("ond-templates");
}

QString View::helpAnchor() const
{
    return QStringLiteral("ond-templates");
}

// ---- tool bar

QAction* View::makeAction(Command command, const QString& icon, const QString& text, const QString& tip)
{
    auto* action = new QAction(QIcon(icon), text, this);
    action->setToolTip(tip);
    m_actions.insert(command, action);
    return action;
}

template <typename Handler>
void View::guarded(Handler handler)
{
    if (!m_guard.tryAcquire())
        return;
    handler();
    m_guard.release();
}

void View::buildActions()
{
    QAction* coloring = makeAction(ToggleColoring, QStringLiteral(":/hexeditor/coloring"), tr("Template coloring"),
                                   tr("Toggle template fields coloring"));
    coloring->setCheckable(true);
    coloring->setChecked(true);
    connect(coloring, &QAction::toggled, this, [this] {
        emit coloringChanged(this->coloring());
        save();
    });
    for (QAction* copy : {makeAction(CopyValue, QStringLiteral(":/edit/copy"), tr("Copy Value"),
                                     tr("Copy selected value to the clipboard")),
                          makeAction(CopyField, QStringLiteral(":/edit/code/line"), tr("Copy Field"),
                                     tr("Copy selected field (as it shown) to the clipboard")),
                          makeAction(CopyAll, QStringLiteral(":/edit/code/all"), tr("Copy All"),
                                     tr("Copy all data from view to the clipboard"))})
        connect(copy, &QAction::triggered, this, &View::onCopy);
    connect(makeAction(MoveUp, QStringLiteral(":/navigate/up"), tr("Move up"), tr("Move template offset up one record")),
            &QAction::triggered, this, [this] {
                guarded([this] {
                    if (m_current)
                        setTemplateOffset(m_primary - quint64(m_current->recordSize()), true);
                });
            });
    connect(makeAction(MoveDown, QStringLiteral(":/navigate/down"), tr("Move down"),
                       tr("Move template offset down one record")),
            &QAction::triggered, this, [this] {
                guarded([this] {
                    if (m_current)
                        setTemplateOffset(m_primary + quint64(m_current->recordSize()), true);
                });
            });
    connect(makeAction(SetPosition, QStringLiteral(":/navigate/pin/green"), tr("Set template position"),
                       tr("Set primary template start position at current cursor position")),
            &QAction::triggered, this, [this] { guarded([this] { setTemplateOffset(m_caret, true); }); });
    connect(makeAction(SetCopyPosition, QStringLiteral(":/navigate/pin/orange"), tr("Set template position"),
                       tr("Set copy template start position at current cursor position")),
            &QAction::triggered, this, [this] { guarded([this] { setTemplateOffset(m_caret, false); }); });
    for (OffsetEditCtrl* edit : {m_primaryEdit, m_copyEdit}) {
        const bool primary = edit == m_primaryEdit;
        edit->setMaximumWidth(140);
        edit->setToolTip(primary ? tr("Template Offset (<span style=\"font-weight:bold;\">sector:offset</span>)")
                                 : tr("Template Copy Offset (<span style=\"font-weight:bold;\">sector:offset</span>)"));
        connect(edit, &OffsetEditCtrl::offsetChanged, this, [this, primary](qulonglong offset) {
            guarded([this, offset, primary] { setTemplateOffset(offset, primary); });
        });
    }
}

Framework::ToolBarCtrl* View::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    if (m_toolBarFilled || !m_selector)
        return bar;
    m_toolBarFilled = true;
    // Its own style, not the program's: texts beside small icons, dropped when the dock is narrow.
    bar->setFlag(0xFFFF, false);
    bar->setFlag(ToolBarAttributes, true);
    bar->addWidget(m_selector);
    bar->addAction(m_actions.value(ToggleColoring));
    bar->addSeparator();
    bar->addActions({m_actions.value(CopyValue), m_actions.value(CopyField), m_actions.value(CopyAll)});
    bar->addSeparator();
    bar->addActions({m_actions.value(MoveUp), m_actions.value(MoveDown)});
    bar->addWidget(m_primaryEdit);
    bar->addAction(m_actions.value(SetPosition));
    bar->addWidget(m_copyEdit);
    bar->addAction(m_actions.value(SetCopyPosition));
    return bar;
}

Coloring View::coloring() const
{
    Templates::Coloring value;
    value.enabled = m_actions.value(ToggleColoring)->isChecked();
    return value;
}

void View::updateActions()
{
    const quint64 size = m_storage ? m_storage->size() : 0;
    const quint64 record = m_current ? quint64(qMax(0, m_current->recordSize())) : 0;
    const bool movable = m_storage && m_current && record != 0;
    m_actions.value(MoveUp)->setEnabled(movable && m_primary >= record);
    // The next record must fit whole; sizes are unsigned, so no subtraction may wrap.
    m_actions.value(MoveDown)->setEnabled(movable && size >= 2 * record && m_primary <= size - 2 * record);
    const bool current = m_tree->currentIndex().isValid();
    m_actions.value(CopyValue)->setEnabled(current);
    m_actions.value(CopyField)->setEnabled(current);
    m_actions.value(CopyAll)->setEnabled(m_tree->model() != nullptr);
}

// ---- positions and choices

bool View::acceptsPosition(quint64 offset)
{
    // Position 0 is where templates rest: over empty data it reads nothing.
    if (!m_storage || offset < m_storage->size() || offset == 0)
        return true;
    const QLocale locale;
    Message::showMessage(QString(),
                         tr("The position %1 lies beyond the end of the data (%2 bytes). The templates stay where "
                            "they are.")
                             .arg(locale.toString(qulonglong(offset)), locale.toString(qulonglong(m_storage->size()))),
                         QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 0, this);
    return false;
}

void View::placeTemplates(quint64 offset, bool isPrimary)
{
    (isPrimary ? m_primary : m_copy) = offset;
    // Only the shown template reads its record now; the others read theirs when chosen.
    for (const SelectorCtrl::Template& entry : m_selector->templates()) {
        if (entry.model)
            entry.model->placeAt(offset, isPrimary);
    }
    if (m_current) {
        m_current->refresh();
        expandListedRows();
    }
}

void View::setTemplateOffset(qulonglong offset, bool isPrimary)
{
    if (!acceptsPosition(offset))
        return;
    placeTemplates(offset, isPrimary);
    OffsetEditCtrl* edit = isPrimary ? m_primaryEdit : m_copyEdit;
    edit->setOffset(offset);
    emit templateOffsetChanged(offset, isPrimary);
    updateActions();
}

QPair<Type, quint64> View::automaticChoice(Storage* storage)
{
    if (!storage)
        return {None, 0};
    QPair<Type, quint64> choice{None, 0};
    switch (storage->storageKind()) {
    case StorageLevelDevice: {
        auto* device = dynamic_cast<StorageDevice*>(storage);
        const PartitioningKind style = device && device->device() ? device->device()->GetPartitionStyle()
                                                                  : PartitioningRaw;
        if (style == PartitioningMbr)
            choice = {Mbr, 0};
        else if (style == PartitioningGpt)
            choice = {Gpt, storage->sectorSize()};
        break;
    }
    case StorageLevelPartition:
    case StorageLevelVolume:
        choice = fileSystemChoice(storage->fileSystemType());
        if (choice.first == UfsBoot)
            choice.second = ufsSuperBlockAt(storage);
        break;
    default:
        break;
    }
    // A storage too small for the record gets no template rather than one at 0.
    if (choice.second >= storage->size())
        return {None, 0};
    return choice;
}

void View::autoSelectTemplate()
{
    const QPair<Type, quint64> choice = automaticChoice(m_storage);
    m_selector->selectTemplate(choice.first);
    setTemplateOffset(choice.second, true);
    if (m_current && m_current->isTemplate() && m_current->hasCopy())
        setTemplateOffset(choice.second, false);
}

void View::expandListedRows()
{
    if (!m_current || m_tree->model() != m_current)
        return;
    for (const QPair<int, int>& row : m_current->expandedRows())
        m_tree->expand(m_current->index(row.first, row.second));
}

// ---- editor slots

void View::onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool)
{
    for (const SelectorCtrl::Template& entry : m_selector->templates()) {
        if (!entry.model)
            continue;
        entry.model->setEditable(!isReadOnly);
        entry.model->setHexOffsets(isHexOffset);
    }
    m_primaryEdit->setHexMode(isHexOffset);
    m_copyEdit->setHexMode(isHexOffset);
}

void View::onEditorCursorMoved(Metrics::Caret caret)
{
    m_caret = caret.offset();
}

void View::onDataChanged(DiskArea area)
{
    if (!m_current)
        return;
    m_current->onDataChanged(area);
    expandListedRows();
}

void View::onTemplateRequest(Type type)
{
    m_selector->selectTemplate(type);
}

void View::onTemplateOffsetChanged(qulonglong offset, bool isPrimary)
{
    setTemplateOffset(offset, isPrimary);
}

void View::onTemplateNodeSelected(int id, int parentId, Context context)
{
    if (id < 0 || !m_current) {
        m_tree->setCurrentIndex(QModelIndex());
        return;
    }
    QModelIndex index = m_current->findIndex(id, parentId);
    if (index.isValid() && context != NoContext && m_current->hasCopy())
        index = index.sibling(index.row(), context == PrimaryContext ? Model::ValueColumn : Model::CopyValueColumn);
    m_tree->setCurrentIndex(index);
}

void View::onTemplateSelected(SelectorCtrl::Template tmpl)
{
    m_current = tmpl.model;
    // Chosen means read now: the bytes may have changed since it last looked.
    if (m_current)
        m_current->refresh();
    m_tree->setModel(m_current);
    expandListedRows();
    const bool four = m_current && m_current->columnCount() > Model::CopyValueColumn;
    const int first = four ? 3 : 0;
    for (int column = 0; column < (four ? 4 : 3); ++column)
        m_tree->setColumnWidth(column, m_widths.value(first + column, 80));
    if (!m_headerConnected) {
        m_headerConnected = true;
        connect(m_tree->header(), &QHeaderView::sectionResized, this, &View::onSaveColumnSizes);
    }
    const bool isTemplate = m_current && m_current->isTemplate();
    m_primaryEdit->setEnabled(isTemplate && m_storage && m_storage->sectorSize() != 0);
    m_actions.value(SetPosition)->setEnabled(isTemplate);
    m_copyEdit->setEnabled(isTemplate && four && m_storage && m_storage->sectorSize() != 0);
    m_actions.value(SetCopyPosition)->setEnabled(isTemplate && four);
    m_primaryEdit->clear();
    m_copyEdit->clear();
    emit templateSelected(m_current);
    emit coloringChanged(coloring());
    updateActions();
}

void View::onSaveColumnSizes()
{
    if (!m_current || !m_current->isTemplate())
        return;
    const bool four = m_current->columnCount() > Model::CopyValueColumn;
    const int first = four ? 3 : 0;
    for (int column = 0; column < (four ? 4 : 3); ++column)
        m_widths[first + column] = m_tree->columnWidth(column);
}

// ---- tree clicks

void View::onActivateItem(const QModelIndex& index)
{
    const Node* node = m_current && index.isValid() ? m_current->nodeOf(index) : nullptr;
    if (!node)
        return;
    const quint64 base = index.column() == Model::CopyValueColumn ? m_copy : m_primary;
    emit nodeActivated(base + quint64(node->offset));
}

void View::onClickItem(const QModelIndex& index)
{
    if (!(QApplication::keyboardModifiers() & Qt::ControlModifier) || !m_current || !index.isValid())
        return;
    const int column = index.column();
    const Node* node = m_current->nodeOf(index);
    if (!node || !node->isLink || (column != Model::ValueColumn && column != Model::CopyValueColumn))
        return;
    const bool primary = column == Model::ValueColumn;
    const quint64 target = primary ? node->linkOffset : node->linkCopyOffset;
    const int linkTemplate = node->linkTemplate;
    // Checked before anything changes: a refused link leaves template and positions alone.
    if (!acceptsPosition(target))
        return;
    if (linkTemplate == None) {
        emit nodeActivated(target);
        return;
    }
    m_selector->selectTemplate(linkTemplate);
    setTemplateOffset(target, primary);
}

// ---- copying

QString View::rowText(const QModelIndex& index, int depth) const
{
    const QAbstractItemModel* model = m_tree->model();
    QString line;
    if (!index.isValid()) {
        line = m_selector->currentText();
    } else {
        line = QStringLiteral("%1%2 (%3)")
                   .arg(QString(4 * depth, QLatin1Char(' ')), index.sibling(index.row(), Model::NameColumn).data().toString(),
                        index.sibling(index.row(), Model::OffsetColumn).data().toString());
        const QString value = index.sibling(index.row(), Model::ValueColumn).data().toString();
        if (!value.isEmpty())
            line = line.leftJustified(RowTextWidth, QLatin1Char('.')) + value;
    }
    if (!model || index.column() > 0)
        return line;
    for (int row = 0; row < model->rowCount(index); ++row)
        line += QLatin1Char('\n') + rowText(model->index(row, 0, index), depth + 1);
    return line;
}

QString View::copyText(Command command) const
{
    const QModelIndex current = m_tree->currentIndex();
    switch (command) {
    case CopyValue:
        return current.sibling(current.row(), Model::ValueColumn).data().toString();
    case CopyField:
        return rowText(current, 0);
    case CopyAll:
        return rowText(QModelIndex(), 0);
    default:
        return QString();
    }
}

void View::onCopy()
{
    auto* action = qobject_cast<QAction*>(sender());
    const Command command = Command(m_actions.key(action, ToggleColoring));
    if (command == CopyValue || command == CopyField || command == CopyAll)
        QApplication::clipboard()->setText(copyText(command));
}

void View::onContextMenu(const QPoint& pos)
{
    updateActions();
    QMenu menu(this);
    menu.addActions({m_actions.value(CopyValue), m_actions.value(CopyField), m_actions.value(CopyAll)});
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// ---- settings

void View::loadXml(SettingsXmlElement element)
{
    // Holds the tool-bar guard: the choices made here must not echo back.
    const bool held = m_guard.tryAcquire();
    GenericView::loadXml(element);
    m_widths = element.child(objectName()).readIntList({QStringLiteral("columns"), defaultWidths().toList()}).toVector();
    if (m_widths.size() != defaultWidths().size())
        m_widths = defaultWidths();
    const SettingsXmlElement templates = templateSettings();
    const bool colors = templates.isNull() || templates.readBool({QStringLiteral("colors"), true});
    QAction* coloringAction = m_actions.value(ToggleColoring);
    coloringAction->blockSignals(true);
    coloringAction->setChecked(colors);
    coloringAction->blockSignals(false);
    emit coloringChanged(coloring());
    if (m_choiceKept) {
        // The user's template and positions stay.
    } else if (templates.isNull() || templates.readBool({QStringLiteral("autoload"), true})) {
        autoSelectTemplate();
    } else {
        m_selector->selectTemplate(None);
        setTemplateOffset(0, true);
        setTemplateOffset(0, false);
    }
    if (held)
        m_guard.release();
}

void View::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const bool held = m_guard.tryAcquire();
    GenericView::saveXml(element, false);
    element.child(objectName()).writeIntList(QStringLiteral("columns"), m_widths.toList());
    const SettingsXmlElement templates = templateSettings();
    if (!templates.isNull())
        templates.writeAttribute(QStringLiteral("colors"),
                                 m_actions.value(ToggleColoring)->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    if (saveDocument)
        element.save();
    if (held)
        m_guard.release();
}

}
}
