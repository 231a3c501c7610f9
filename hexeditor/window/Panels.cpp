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

BookmarksView::BookmarksView(BookmarkSource* model, const QString& caption, QWidget* parent)
    : GenericView(QLatin1String(Name), parent), m_model(model), m_caption(caption)
{
    setWindowTitle(tr("Bookmarks"));
}

DataInspectorView::DataInspectorView(QWidget* parent) : GenericView(QLatin1String(Name), parent)
{
    setWindowTitle(tr("Data Inspector"));
}

ClusterChainsView::ClusterChainsView(QWidget* parent) : GenericView(QLatin1String(Name), parent)
{
    setWindowTitle(tr("Cluster Chains"));
}

}
