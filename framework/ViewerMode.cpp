#include "ViewerMode.h"

#include "ComponentInfo.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace Framework {

namespace {
void dropSeparator(QMenu* menu, QAction* separator)
{
    if (separator->parent() == menu)
        delete separator;
    else
        menu->removeAction(separator);
}
}

bool isViewerMode()
{
    return !HexEditor::ComponentInfo::instance().hasFeatures(quint64(HexEditor::Features::Edit));
}

bool isDiskManagementCommand(const QString& id)
{
    static const QSet<QString> ids{
        QStringLiteral("cmdDisk_Init"),    QStringLiteral("cmdDisk_Virtual"), QStringLiteral("cmdDisk_Rollback"),
        QStringLiteral("cmdPart_Create"),  QStringLiteral("cmdPart_Format"),  QStringLiteral("cmdPart_Resize"),
        QStringLiteral("cmdPart_Virtual"), QStringLiteral("cmdPart_Clone"),   QStringLiteral("cmdPart_Remove"),
        QStringLiteral("cmdPart_Rename"),  QStringLiteral("cmdPart_Delete"),  QStringLiteral("cmdPart_Active"),
        QStringLiteral("cmdPart_Convert"), QStringLiteral("cmdPart_ConvGPT"), QStringLiteral("cmdPart_ConvMBR"),
        QStringLiteral("cmdPart_FT"),      QStringLiteral("cmdPart_Table"),   QStringLiteral("cmdPart_Boot"),
        QStringLiteral("cmdRollback"),
    };
    return ids.contains(id);
}

void removeDiskManagementEntries(QMenu* menu)
{
    if (!menu || !isViewerMode())
        return;
    for (QAction* entry : menu->actions()) {
        if (isDiskManagementCommand(entry->objectName()))
            menu->removeAction(entry);
        else if (entry->menu())
            removeDiskManagementEntries(entry->menu());
    }
    tidySeparators(menu);
}

void tidySeparators(QMenu* menu)
{
    if (!menu)
        return;
    QAction* previous = nullptr;
    for (QAction* entry : menu->actions()) {
        if (entry->isSeparator() && (!previous || previous->isSeparator())) {
            dropSeparator(menu, entry);
            continue;
        }
        previous = entry;
    }
    if (previous && previous->isSeparator())
        dropSeparator(menu, previous);
}

}
