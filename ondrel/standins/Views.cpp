#include "standins/Views.h"

#include "Application.h"
#include "ApplicationLog.h"

#include <QApplication>
#include <QIdentityProxyModel>
#include <QStyle>
#include <QTreeView>

namespace {

// The log's own rows, each with an icon for its severity. The proxy reads the
// log's entries in place: nothing is copied per entry.
class LogIconModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DecorationRole || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const auto* entry = static_cast<const LogEntry*>(mapToSource(index).internalPointer());
        if (!entry || (entry->type() & quint32(LogEntryAttr::Continuation)))
            return QVariant();
        QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
        if (entry->type() & quint32(LogEntryAttr::Error))
            pixmap = QStyle::SP_MessageBoxCritical;
        else if (entry->type() & quint32(LogEntryAttr::Warning))
            pixmap = QStyle::SP_MessageBoxWarning;
        else if (entry->type() & quint32(LogEntryAttr::Query))
            pixmap = QStyle::SP_MessageBoxQuestion;
        else if (entry->type() & quint32(LogEntryAttr::Success))
            pixmap = QStyle::SP_DialogApplyButton;
        return QApplication::style()->standardIcon(pixmap);
    }
};

}

LogView::LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent)
    : GenericView(name, parent), m_mode(mode), m_mask(mask), m_filter(filter), m_tree(new QTreeView(this))
{
    setWindowTitle(tr("Application Log"));
    m_tree->setObjectName(QStringLiteral("treeLog"));
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setCentralWidget(m_tree);
    ApplicationLog* log = ApplicationLog::instance();
    if (!log)
        return;
    auto* model = new LogIconModel(m_tree);
    model->setSourceModel(log);
    m_tree->setModel(model);
    // New entries come in on top; keep them in sight.
    connect(model, &QAbstractItemModel::rowsInserted, m_tree, [this](const QModelIndex& parent) {
        if (!parent.isValid())
            m_tree->scrollToTop();
    });
}

PreviewFileView::PreviewFileView(QWidget* parent) : GenericView(QStringLiteral("preview"), parent)
{
    setWindowTitle(tr("File Preview"));
}

PropertyView::PropertyView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Properties"));
}

SmartView::SmartView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("S.M.A.R.T."));
}

HelpView::HelpView(const QString& name, QWidget* parent) : GenericView(name, parent)
{
    setWindowTitle(tr("Help"));
}

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("about"));
}

