#pragma once

// The read-only tree in which property trees are shown: groups expanded
// unless their title is on the program's list of collapsed groups, a row
// without a value spanning the columns, and a menu that copies rows as text.

#include "Attributes.h"

#include <QSemaphore>
#include <QTreeView>

#include <functional>

class PropertyItem;
class PropertyModel;
class QMenu;

enum class PropertyTreeAttr : quint8 {};

namespace PropertyTreeFlags {
constexpr quint8 CopyMenu = 0x01;
constexpr quint8 Header = 0x02;
// The user's collapsing and expanding goes into the list of collapsed groups.
constexpr quint8 RememberGroups = 0x10;
constexpr quint8 Default = CopyMenu | Header | RememberGroups;
}

class PropertyTreeCtrl : public QTreeView, public Attributes<PropertyTreeAttr> {
    Q_OBJECT
public:
    explicit PropertyTreeCtrl(QWidget* parent = nullptr);
    PropertyTreeCtrl(Word attributes, QWidget* parent);
    ~PropertyTreeCtrl() override;

    // Shows the tree and takes it over; null shows nothing.
    void setPropertyRoot(PropertyItem* root);
    // Shows a model that someone else keeps (a view's cache of trees): the
    // control never deletes it. Null shows nothing.
    void showModel(PropertyModel* model);
    void clearProperties();
    PropertyModel* propertyModel() const { return m_model; }

    // Runs the copy menu and answers the chosen action. Tests replace it so
    // that nothing blocks; null puts the menu's own run back.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;
    static void setMenuRunner(MenuRunner runner);

protected:
    void changed(Word mask, Word bits) override;

private slots:
    void onCollapsed(const QModelIndex& index);
    void onExpanded(const QModelIndex& index);
    void onContextMenu(const QPoint& position);

private:
    void applyAttributes();
    // Shows the model, which m_ownsModel says whether to delete.
    void showRoot(PropertyModel* model);
    void showRows(const QModelIndex& parent);
    void fitColumns();

    PropertyModel* m_model = nullptr;
    bool m_ownsModel = true;
    QSemaphore m_menuGuard{1};
    bool m_filling = false;
};
