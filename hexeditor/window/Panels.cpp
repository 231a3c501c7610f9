/*
 * Titles the template panel and stores its two offsets, one for the primary and one for the copy.
 */
#include "Panels.h"

namespace HexEditor {

namespace Templates {

View::View(Storage* storage, QWidget* parent) : GenericView(QLatin1String(Name), parent), m_storage(storage)
{
    setWindowTitle(tr("Templates"));
}

void View::setTemplateOffset(qulonglong offset, bool primary)
{
    (primary ? m_primary : m_copy) = offset;
}

void View::onTemplateOffsetChanged(qulonglong offset, bool isPrimary)
{
    setTemplateOffset(offset, isPrimary);
}

}

}
