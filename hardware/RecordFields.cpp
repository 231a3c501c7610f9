#include "RecordFields.h"

#include "GenericView.h"
#include "TextFunctions.h"

namespace Hardware::Fields {

void collapseTitle(const QString& title)
{
    QStringList& titles = Framework::GenericView::collapsedGroups();
    if (!titles.contains(title, Qt::CaseSensitive))
        titles.append(title);
}

QString formatByteSizeText(quint64 count)
{
    return formatByteSize(count);
}

}
