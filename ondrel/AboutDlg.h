#pragma once

// Ondrel's about box: the product's name and icon, the versions of the
// program, its components, the storage kernel and Qt, the update history, a
// system overview that copies to the clipboard, the button that saves the
// hardware-information file and the licence agreement. Everything is read once,
// when the dialog is built.

#include "GenericDlg.h"

#include <QColor>

class PropertyModel;
class QAction;
class QMenu;
class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;

class AboutDlg : public GenericDlg {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
    ~AboutDlg() override;

    QString helpKey() const override { return QStringLiteral("get-started"); }
    bool isComplete() const override { return true; }
    QSize sizeHint() const override { return QSize(580, 420); }

    // Appends a row of three texts; a colour other than black paints the value.
    static QTreeWidgetItem* addRow(QTreeWidget* tree, const QString& title, const QString& value,
                                   const QString& description, const QColor& colour = Qt::black);

    // Opens the copy menu at a screen position and answers the chosen action
    // (null when dismissed); tests choose without a blocking menu.
    using MenuRunner = QAction* (*)(QMenu& menu, const QPoint& globalPos);
    static void setMenuRunner(MenuRunner runner);

private slots:
    void onSysInfoContextMenu(const QPoint& pos);
    void onSysInfoExpanded(const QModelIndex& index);

private:
    void buildForm();
    void fillVersions();
    void fillSystemOverview();
    // A button that runs a command of the application: off, saying why, when
    // no commander offers the command or its action is off.
    void bindCommand(class QPushButton* button, const QString& id);

    PropertyModel* m_sysInfoModel = nullptr;
};
