#pragma once

// The application log as a tool view: a tree of log entries, newest first,
// in a fixed-pitch font, with menus that choose the groups of entries shown
// and the text size, the commands that save the log and the hardware
// information, and a command that empties the log. One class serves the
// "view-log" tab (log mode) and the "Output" dock (output mode), which differ
// in their group mask and the groups hidden at first.

#include "Attributes.h"
#include "GenericView.h"

#include <QHash>
#include <QMap>
#include <QTreeView>

#include <functional>

class AppLogFilterModel;
class ProcessingOptions;
class QAction;
class QMenu;

enum class LogTreeAttr : quint8 {};

// The tree of the log behind its filter model, which it owns.
class LogTreeCtrl : public QTreeView, public Attributes<LogTreeAttr> {
    Q_OBJECT
public:
    // Expanding a row expands all of its rows below too.
    static constexpr Word ExpandDeep = 0x01;

    LogTreeCtrl(Word attributes, quint32 mask, quint32 hidden, QWidget* parent = nullptr);

    AppLogFilterModel* filterModel() const { return m_model; }
    // Lays the rows out again from the filter model.
    void refresh();

private slots:
    void onExpanded(const QModelIndex& index);

private:
    AppLogFilterModel* m_model;
};

class LogView : public Framework::GenericView {
    Q_OBJECT
public:
    // mode 0 is the log, any other the output; mask and hidden are the
    // filter model's group mask and first hidden groups.
    LogView(const QString& name, int mode, quint32 mask, quint32 hidden, QWidget* parent = nullptr);
    ~LogView() override;

    bool outputMode() const { return m_outputMode; }
    LogTreeCtrl* tree() const { return m_tree; }
    QMenu* filterMenu() const { return m_filterMenu; }
    QMenu* sizeMenu() const { return m_sizeMenu; }
    // Null in output mode, and until the control bar exists.
    QAction* clearAction() const { return m_clearAction; }

    // The tab of the log cannot be closed.
    Word value() const override;

    QString helpTopic() const override;
    void clear() override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    Framework::ToolBarCtrl* controlToolBar() override;
    void fillActionsMenu(QMenu* menu) override;
    void fillContextMenu(QMenu* menu) override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    // Runs the context menu. Tests replace it so that nothing blocks; null
    // puts the menu's own run back.
    using MenuRunner = std::function<void(QMenu& menu, const QPoint& globalPosition)>;
    static void setMenuRunner(MenuRunner runner);

public slots:
    void onTextSize(int size);
    void onFilterModel();
    void onLogAttrChanged();
    void onExecutionOptionsStart(ProcessingOptions* options);
    void onExecutionOptionsComplete(ProcessingOptions* options);
    void onViewActivated() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void addFilterAction(const QString& text, int bits, const QString& toolTip);
    void addSizeAction(const QString& text, int size);
    void updateClearAction();
    static MenuRunner& menuRunner();

    bool m_outputMode;
    LogTreeCtrl* m_tree;
    QMenu* m_filterMenu;
    QMenu* m_sizeMenu;
    QHash<QAction*, int> m_filterActions;
    QMap<int, QAction*> m_sizeActions;
    Framework::ToolBarCtrl* m_defaultBar = nullptr;
    Framework::ToolBarCtrl* m_controlBar = nullptr;
    QAction* m_clearAction = nullptr;
    quint32 m_startHidden;
};
