/*
 * Shows the application log as a tree behind a filter model, either as the full log view with tool
 * bars or as a plain output view. The check marks of the filter and size menus, the model's hidden
 * bits and font size, and the saved settings describe the same state: a menu action changes the
 * model and saves, and loading sets model and check marks without triggering another save. Both
 * menus belong to the view and are shared by the settings button and the context menu. The tree
 * and the menu actions must exist before load() is called, because loadXml() writes to them.
 */
#include "LogView.h"

#include "AppLogFilterModel.h"
#include "Application.h"
#include "ApplicationLog.h"
#include "IProcessingKernel.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

constexpr quint32 kViewAttributes = 0x11;
constexpr int kDefaultFontSize = 10;
constexpr LogTreeCtrl::Word kViewTreeAttributes = 0x02;

// A severity icon before each entry's first line; the log's own colours stay.
class LogEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base fills the option first; the icon set below would otherwise be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(index.model());
        // Only an index of the log's own model carries a LogEntry pointer. One from the filter
        // model has to be mapped back before its internal pointer is read as an entry.
        const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
        const auto* entry = static_cast<const LogEntry*>(source.internalPointer());
        if (!entry || (entry->type() & quint32(LogEntryAttr::Continuation)))
            return;
        QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
        // The type is a set of bits, so the order of the tests is the order of rank: an entry
        // marked both as error and warning gets the error icon, and one with none of these bits
        // keeps the information icon.
        if (entry->type() & quint32(LogEntryAttr::Error))
            pixmap = QStyle::SP_MessageBoxCritical;
        else if (entry->type() & quint32(LogEntryAttr::Warning))
            pixmap = QStyle::SP_MessageBoxWarning;
        else if (entry->type() & quint32(LogEntryAttr::Query))
            pixmap = QStyle::SP_MessageBoxQuestion;
        else if (entry->type() & quint32(LogEntryAttr::Success))
            pixmap = QStyle::SP_DialogApplyButton;
        option->icon = QApplication::style()->standardIcon(pixmap);
        // Without this flag the style ignores the icon.
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
};

void addSeparatorIfNeeded(QWidget* widget)
{
    const QList<QAction*> actions = widget->actions();
    // Callers may ask after each group: an empty widget gets no leading separator, and there are
    // never two in a row.
    if (actions.isEmpty() || actions.last()->isSeparator())
        return;
    if (auto* menu = qobject_cast<QMenu*>(widget))
        menu->addSeparator();
    else if (auto* bar = qobject_cast<QToolBar*>(widget))
        bar->addSeparator();
}

// Null when there is no application object, so callers test the result and leave out the command.
QAction* commandAction(const QString& id)
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->action(id) : nullptr;
}

Framework::IProcessingKernel* processingKernel()
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->processingKernel() : nullptr;
}

}

// ---------------------------------------------------------------------------
// LogTreeCtrl

LogTreeCtrl::LogTreeCtrl(Word attributes, quint32 mask, quint32 hidden, QWidget* parent)
    : QTreeView(parent), Attributes<LogTreeAttr>(attributes), m_model(new AppLogFilterModel(this, mask, hidden, false))
{
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAnimated(true);
    setHeaderHidden(true);
    // Every row has the filter model's one height: the view need not ask each.
    setUniformRowHeights(true);
    setItemDelegate(new LogEntryDelegate(this));
    setModel(m_model);
    setColumnWidth(0, 140);
    connect(this, &QTreeView::expanded, this, &LogTreeCtrl::onExpanded);
    // New entries come in on top; keep them in sight.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // Only top-level entries scroll the tree, not lines added beneath one. While refresh() has
        // the model detached, model() differs from m_model and the tree stays put.
        if (!parent.isValid() && model() == m_model)
            scrollToTop();
    });
}

void LogTreeCtrl::refresh()
{
    // The tree is detached while the model is laid out again, so it does not follow every single
    // change. Setting the model anew also forgets which branches were expanded.
    setModel(nullptr);
    ApplicationLog::refreshLayout(m_model);
    setModel(m_model);
}

void LogTreeCtrl::onExpanded(const QModelIndex& index)
{
    if (!testAny(ExpandDeep))
        return;
    // Each expand() emits expanded for the child, which leads back into this slot, so with
    // ExpandDeep the whole branch opens level by level.
    for (int row = 0; row < m_model->rowCount(index); ++row)
        expand(m_model->index(row, 0, index));
}

// ---------------------------------------------------------------------------
// LogView

LogView::LogView(const QString& name, int mode, quint32 mask, quint32 hidden, QWidget* parent)
    : GenericView(name, parent, kViewAttributes),
      m_outputMode(mode != 0),
      m_tree(new LogTreeCtrl(kViewTreeAttributes, mask, hidden, this)),
      m_filterMenu(new QMenu(tr("Log entry filter"), this)),
      m_sizeMenu(new QMenu(tr("Text size"), this)),
      m_startHidden(hidden)
{
    setWindowIcon(QIcon(QStringLiteral(":/tools/log")));
    setWindowTitle(m_outputMode ? tr("Output") : tr("Application Log"));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    m_tree->setObjectName(QStringLiteral("treeLog"));
    setCentralWidget(m_tree);

    if (m_outputMode) {
        // The number is the set of bits in the hidden mask that the action controls; a checked
        // action means its entries are shown.
        addFilterAction(tr("System"), 0x20, QString());
        addFilterAction(tr("Advanced"), 0x40, QString());
        addFilterAction(tr("Network"), 0x100, QString());
        addFilterAction(tr("Data"), 0x800, QString());
        addFilterAction(tr("Workstation"), 0x400, QString());
    } else {
        // With 0 bits this action leaves the mask as it is. The next one switches two bits
        // together, 0x20 and 0x40.
        addFilterAction(tr("Minimum details"), 0, tr("Minimum details"));
        addFilterAction(tr("Maximum details"), 0x60, tr("Show Advanced entries"));
    }
    addSizeAction(tr("Large"), 12);
    addSizeAction(tr("Normal"), 10);
    addSizeAction(tr("Small"), 8);

    if (!m_outputMode) {
        addToolBar(Qt::TopToolBarArea, defaultToolBar());
        addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, controlToolBar());
        // Ctrl+S saves the log while the log has the focus, and nowhere else.
        if (QAction* saveLog = commandAction(QStringLiteral("cmdLogSave"))) {
            saveLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
            saveLog->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // A shortcut limited to a widget and its children works only for widgets that hold the
            // action, so the view has to add it itself, besides the tool bar.
            addAction(saveLog);
        }
    }
    if (Framework::IProcessingKernel* kernel = processingKernel()) {
        connect(kernel, &Framework::IProcessingKernel::executionOptionsStart, this, &LogView::onExecutionOptionsStart);
        connect(kernel, &Framework::IProcessingKernel::executionOptionsComplete, this,
                &LogView::onExecutionOptionsComplete);
    }
    load();
}

LogView::~LogView()
{
    // Refresh and save happen here because saveXml() reads the filter model, which is destroyed
    // with the tree after this body.
    m_tree->refresh();
    save();
}

void LogView::addFilterAction(const QString& text, int bits, const QString& toolTip)
{
    QAction* action = m_filterMenu->addAction(text);
    action->setCheckable(true);
    action->setToolTip(toolTip);
    m_filterActions.insert(action, bits);
    // triggered comes only from the user, not from setChecked(), so loading can set the check
    // marks without calling onFilterModel().
    connect(action, &QAction::triggered, this, &LogView::onFilterModel);
}

void LogView::addSizeAction(const QString& text, int size)
{
    QAction* action = m_sizeMenu->addAction(text);
    action->setCheckable(true);
    m_sizeActions.insert(size, action);
    // Unchecking the size shown keeps it: any toggle selects its size.
    connect(action, &QAction::toggled, this, [this, size] {
        onTextSize(size);
        save();
    });
}

LogView::Word LogView::value() const
{
    return objectName() == QLatin1String("view-log") ? 7 : 1;
}

QString LogView::helpTopic() const
{
    return QStringLiteral("view-log");
}

void LogView::clear()
{
    if (ApplicationLog* log = ApplicationLog::instance())
        log->clear();
}

Framework::ToolBarCtrl* LogView::defaultToolBar()
{
    // The bar is filled once; a second call must return it as it is, or the commands would be
    // added again.
    if (m_defaultBar)
        return m_defaultBar;
    m_defaultBar = GenericView::defaultToolBar();
    for (const char* id : {"cmdLogSave", "cmdHddInfo"}) {
        if (QAction* action = commandAction(QLatin1String(id)))
            m_defaultBar->addAction(action);
    }
    return m_defaultBar;
}

Framework::ToolBarCtrl* LogView::controlToolBar()
{
    // Built once, like the default bar. The clear action is created here too, so in output mode,
    // where the constructor does not call this, m_clearAction can be null and its users test it.
    if (m_controlBar)
        return m_controlBar;
    m_controlBar = GenericView::controlToolBar();
    auto* settings = new QAction(QIcon(QStringLiteral(":/tools/settings")), tr("Settings "), this);
    settings->setObjectName(QStringLiteral("logSettings"));
    auto* settingsMenu = new QMenu(this);
    settingsMenu->addMenu(m_filterMenu);
    settingsMenu->addMenu(m_sizeMenu);
    settings->setMenu(settingsMenu);
    m_controlBar->addAction(settings);
    // The settings action does nothing by itself; InstantPopup makes a plain click open its menu.
    if (auto* button = qobject_cast<QToolButton*>(m_controlBar->widgetForAction(settings))) {
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    addSeparatorIfNeeded(m_controlBar);
    QAction* expandAll = m_controlBar->addAction(QIcon(QStringLiteral(":/elements/expand/all")), tr("Expand All"));
    connect(expandAll, &QAction::triggered, m_tree, &QTreeView::expandAll);
    QAction* collapseAll = m_controlBar->addAction(QIcon(QStringLiteral(":/elements/collapse/all")), tr("Collapse All"));
    connect(collapseAll, &QAction::triggered, m_tree, &QTreeView::collapseAll);
    QIcon clearIcon(QStringLiteral(":/elements/delete"));
    clearIcon.addFile(QStringLiteral(":/elements/48/delete"), QSize(48, 48));
    m_clearAction = m_controlBar->addAction(clearIcon, tr("Clear"));
    m_clearAction->setObjectName(QStringLiteral("logClear"));
    m_clearAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(m_clearAction, &QAction::triggered, this, [this] {
        clear();
        // Clearing the log alone is not enough; the tree is laid out again to match it.
        m_tree->refresh();
    });
    return m_controlBar;
}

void LogView::fillActionsMenu(QMenu* menu)
{
    // The menu can be filled repeatedly. clear() deletes only actions the menu owns, so the shared
    // clear action survives.
    menu->clear();
    for (const char* id : {"cmdLogSave", "cmdHddInfo"}) {
        if (QAction* action = commandAction(QLatin1String(id)))
            menu->addAction(action);
    }
    addSeparatorIfNeeded(menu);
    if (m_clearAction)
        menu->addAction(m_clearAction);
}

void LogView::fillContextMenu(QMenu* menu)
{
    menu->addMenu(m_filterMenu);
    menu->addMenu(m_sizeMenu);
    addSeparatorIfNeeded(menu);
}

void LogView::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

LogView::MenuRunner& LogView::menuRunner()
{
    // One runner for all log views. While it is empty the context menu runs as usual; a runner
    // that is set receives the menu and position instead of exec(), so the menu need not block.
    static MenuRunner runner;
    return runner;
}

void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    {
        // The menu lives only in this block and is gone before the model is reset below. The
        // filter and size menus it shows belong to the view and outlive it.
        QMenu menu(this);
        if (m_outputMode) {
            // Output mode has only filters to offer, so they stand directly in the menu without a
            // submenu.
            menu.addActions(m_filterMenu->actions());
        } else {
            menu.addMenu(m_filterMenu);
            menu.addMenu(m_sizeMenu);
            addSeparatorIfNeeded(&menu);
            if (QAction* saveLog = commandAction(QStringLiteral("cmdLogSave")))
                menu.addAction(saveLog);
            addSeparatorIfNeeded(&menu);
            if (m_clearAction)
                menu.addAction(m_clearAction);
        }
        if (menuRunner())
            menuRunner()(menu, event->globalPos());
        else
            menu.exec(event->globalPos());
    }
    // Runs however the menu was closed, even without a choice: the filter is taken from the check
    // marks again, then log and settings are saved and the model is reset.
    onFilterModel();
    if (ApplicationLog* log = ApplicationLog::instance()) {
        log->save();
        save();
        ApplicationLog::resetModel(log);
    }
    event->accept();
}

void LogView::onTextSize(int size)
{
    for (auto it = m_sizeActions.cbegin(); it != m_sizeActions.cend(); ++it) {
        // setChecked() emits toggled, which is connected to this very function, so signals are
        // blocked meanwhile. Going from 10 to 12 checks Large and unchecks Normal without a second
        // call. The former blocking state is put back, not simply switched off.
        const bool blocked = it.value()->blockSignals(true);
        it.value()->setChecked(it.key() == size);
        it.value()->blockSignals(blocked);
    }
    m_tree->filterModel()->setFontSize(size);
}

void LogView::onFilterModel()
{
    // Starts from the present mask, so bits that no action controls keep their value. With 0x160
    // hidden, checking Maximum details clears 0x60 and leaves 0x100. The actions' bits do not
    // overlap, so the order of the loop does not matter.
    quint32 hidden = m_tree->filterModel()->filter();
    for (auto it = m_filterActions.cbegin(); it != m_filterActions.cend(); ++it) {
        if (it.key()->isChecked())
            hidden &= ~quint32(it.value());
        else
            hidden |= quint32(it.value());
    }
    m_tree->filterModel()->setFilter(hidden);
    save();
}

void LogView::onLogAttrChanged()
{
    if (ApplicationLog* log = ApplicationLog::instance())
        log->save();
}

void LogView::updateClearAction()
{
    Framework::IProcessingKernel* kernel = processingKernel();
    // The log cannot be cleared from here while the kernel is executing; without a kernel the
    // action stays enabled.
    if (m_clearAction)
        m_clearAction->setEnabled(!kernel || !kernel->isExecuting());
}

void LogView::onExecutionOptionsStart(ProcessingOptions*)
{
    updateClearAction();
}

void LogView::onExecutionOptionsComplete(ProcessingOptions*)
{
    updateClearAction();
}

void LogView::onViewActivated()
{
    GenericView::onViewActivated();
    // The view takes the focus itself because the tree accepts none, and the Ctrl+S shortcut
    // depends on the focus being here.
    setFocus();
}

void LogView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // The base is told not to save the document: the nodes of this view are still to be added, and
    // the document is then written once, if the caller wants it.
    GenericView::saveXml(element, false);
    const SettingsXmlElement node = element.child(objectName());
    node.child(QStringLiteral("filter")).writeAttribute(QStringLiteral("stream"), m_tree->filterModel()->filter());
    node.child(QStringLiteral("font")).writeAttribute(QStringLiteral("size"), m_tree->filterModel()->fontSize());
    if (saveDocument)
        element.save();
}

void LogView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    // Both values start at their defaults, so a missing view node, or one without font or filter,
    // gives the default size and the mask passed to the constructor.
    int size = kDefaultFontSize;
    quint32 hidden = m_startHidden;
    if (element.hasChild(objectName())) {
        const SettingsXmlElement node = element.child(objectName());
        if (node.hasChild(QStringLiteral("font")))
            size = int(node.child(QStringLiteral("font")).readUInt({QStringLiteral("size"), quint32(kDefaultFontSize)}));
        // Read as a 16-bit number; the highest bit the menu actions use, 0x800, fits well within
        // it.
        if (node.hasChild(QStringLiteral("filter")))
            hidden = node.child(QStringLiteral("filter")).readUInt16({QStringLiteral("stream"), quint16(m_startHidden)});
    }
    m_tree->filterModel()->setFontSize(size);
    for (auto it = m_sizeActions.cbegin(); it != m_sizeActions.cend(); ++it) {
        // With signals on, the toggled handler would call save() in the middle of loading. A
        // stored size that no action offers is still applied to the model, and then no size is
        // checked.
        const bool blocked = it.value()->blockSignals(true);
        it.value()->setChecked(it.key() == size);
        it.value()->blockSignals(blocked);
    }
    for (auto it = m_filterActions.cbegin(); it != m_filterActions.cend(); ++it)
        it.key()->setChecked(!(hidden & quint32(it.value())));
    m_tree->filterModel()->setFilter(hidden);
}
