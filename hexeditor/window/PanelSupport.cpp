#include "PanelSupport.h"

#include "ComponentInfo.h"

#include <QAction>
#include <QIcon>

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

QString helpTopic(const char* ownTopic)
{
    const ComponentInfo& component = ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : QLatin1String(ownTopic);
}

void registerResources()
{
    initPanelResources();
}

}
}
