/*
 * Holds helpers for building editor panels: actions with tips, a plain list as central widget, its
 * selection model, the help topic and the registration of icon resources. Ownership follows Qt
 * parents, so callers do not delete what they get back.
 */
#include "PanelSupport.h"

#include "ComponentInfo.h"

#include <QAction>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTreeView>
#include <QVBoxLayout>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void initPanelResources()
{
    Q_INIT_RESOURCE(panels);
}

namespace HexEditor {
namespace Panels {

namespace {
// The hex editor's help topic serves its panels when this feature is on.
constexpr quint64 OwnHelpFeature = 0x8;
}

QAction* makeAction(QObject* parent, const QString& text, const char* icon, const QString& tip)
{
    auto* action = new QAction(QIcon(QLatin1String(icon)), text, parent);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    return action;
}

// With the feature on, the result is the component's id whatever the caller passes; otherwise it
// is the panel's own topic, such as "vx-inspector".
QString helpTopic(const char* ownTopic)
{
    const ComponentInfo& component = ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : QLatin1String(ownTopic);
}

QTreeView* createList(QMainWindow* panel)
{
    auto* central = new QWidget(panel);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QTreeView(central);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    list->setMinimumHeight(100);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::SelectedClicked);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(list);
    panel->setCentralWidget(central);
    return list;
}

QItemSelectionModel* setListModel(QTreeView* list, QAbstractItemModel* model, QObject* owner)
{
    list->setModel(model);
    // setModel gives the view a selection model of its own, so it is fetched after that call. It
    // is deleted only once the replacement is installed. Connect to the returned object, not to an
    // earlier one.
    QItemSelectionModel* old = list->selectionModel();
    auto* selection = new QItemSelectionModel(model, owner);
    list->setSelectionModel(selection);
    delete old;
    return selection;
}

void registerResources()
{
    initPanelResources();
}

}
}
