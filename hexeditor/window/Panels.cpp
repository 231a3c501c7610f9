#include "Panels.h"

namespace HexEditor {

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
