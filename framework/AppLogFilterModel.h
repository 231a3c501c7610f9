#pragma once

// The log as a view shows it: entries filtered by category and start time,
// in a monospace font.

#include <QFont>
#include <QSortFilterProxyModel>
#include <QTime>

class AppLogFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    AppLogFilterModel(QObject* parent, quint32 mask, quint32 filter, bool sinceNow);

    void setFilter(quint32 filter);
    void setFontSize(int points);
    quint32 filter() const { return m_filter; }
    int fontSize() const { return m_fontSize; }
    QFont font() const { return m_font; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_fontSize = 10;
    QFont m_font;
    int m_rowHeight = 0;
    quint32 m_filter;
    quint32 m_mask;
    QTime m_start;
};
