#pragma once

// The path bar above the file navigator: an "up" button, a "//" button for
// the top and one button per level of the folder the file list shows, from
// the top level down. The bar never moves a view itself: a click asks the
// navigator to go up so many levels (stepUp).

#include <QList>
#include <QModelIndex>
#include <QToolBar>

class QAction;

class FileNavigatorPathCtrl : public QToolBar {
    Q_OBJECT
public:
    explicit FileNavigatorPathCtrl(QWidget* parent = nullptr);

    QAction* upAction() const { return m_up; }
    QAction* topAction() const { return m_top; }
    // One per shown level, the top level first.
    const QList<QAction*>& pathActions() const { return m_path; }

signals:
    void stepUp(int level);
    void stepUp();

public slots:
    // Rebuilds the path for the index the file list shows as its root.
    void onRootItemSelected(const QModelIndex& index);
    void onClick();

private:
    void clearPath();
    void addLevels(const QModelIndex& index);

    QAction* m_up;
    QAction* m_top;
    QList<QAction*> m_path;
};
