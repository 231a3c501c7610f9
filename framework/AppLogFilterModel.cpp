#include "AppLogFilterModel.h"

#include "Application.h"
#include "ApplicationLog.h"

#include <QFontMetrics>
#include <QSize>

AppLogFilterModel::AppLogFilterModel(QObject* parent, quint32 mask, quint32 filter, bool sinceNow)
    : QSortFilterProxyModel(parent), m_filter(filter), m_mask(mask)
{
    m_font = QFont(Framework::Application::isBootEnvironment() ? QStringLiteral("Lucida Console")
                                                              : QStringLiteral("Courier New"),
                   m_fontSize);
    m_font.setStyleHint(QFont::Monospace);
    m_rowHeight = QFontMetrics(m_font).ascent() + QFontMetrics(m_font).descent() + 1;
    if (sinceNow)
        m_start = ApplicationLog::now().time();
    setSourceModel(ApplicationLog::instance());
}

void AppLogFilterModel::setFilter(quint32 filter)
{
    m_filter = filter;
    // Every row is filtered again from scratch: the step-by-step update of
    // invalidateFilter() takes seconds when many scattered rows change.
    invalidate();
}

void AppLogFilterModel::setFontSize(int points)
{
    m_fontSize = points;
    m_font.setPointSize(points);
    const QFontMetrics metrics(m_font);
    m_rowHeight = metrics.ascent() + metrics.descent() + 1;
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QVariant AppLogFilterModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::FontRole)
        return m_font;
    if (role == Qt::SizeHintRole) {
        if (!index.isValid())
            return QVariant();
        return QSize(0, m_rowHeight);
    }
    return QSortFilterProxyModel::data(index, role);
}

bool AppLogFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto* entry = static_cast<const LogEntry*>(index.internalPointer());
    if (!entry || (entry->type() & 0x1000))
        return false;
    if (!(entry->flags() & m_mask & ~m_filter & ~0x200u))
        return false;
    return !m_start.isValid() || entry->time() > m_start;
}
