#include "Application.h"
#include "preferences/ErrorsSheet.h"
#include "preferences/GeneralSheet.h"

namespace Framework {

QList<FeatureSheet*> Application::createPreferenceSheets() const
{
    QList<FeatureSheet*> pages{new GeneralSheet(SheetAttr::Preferences)};
    if (m_editorSheet) {
        if (FeatureSheet* editor = m_editorSheet(SheetAttr::Preferences))
            pages.append(editor);
    }
    // Its settings lie under "processing", as the task dialogs' error pages do.
    pages.append(new ErrorsSheet(SheetAttr::Preferences, nullptr, QStringLiteral("processing")));
    return pages;
}

}
