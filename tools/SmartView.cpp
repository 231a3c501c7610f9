#include "SmartView.h"

#include "INodeTree.h"
#include "Property.h"
#include "PropertyTreeCtrl.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QStackedWidget>

namespace {

constexpr quint32 kViewAttributes = 0x11;
constexpr int kPromptPage = 0;
constexpr int kTreePage = 1;

NodeCore* diskOf(NodeCore* node)
{
    Framework::INodeTree* nodes = Framework::nodeTree();
    return nodes && node ? nodes->deviceNode(node) : nullptr;
}

QString identityOf(const NodeCore* disk)
{
    Framework::INodeTree* nodes = Framework::nodeTree();
    return nodes && disk ? nodes->deviceIdentity(disk) : QString();
}

}

SmartView::SmartView(const QString& name, QWidget* parent)
    : GenericView(name, parent, kViewAttributes),
      m_pages(new QStackedWidget(this)),
      m_prompt(new QLabel(m_pages)),
      m_tree(new PropertyTreeCtrl(PropertyTreeFlags::Default, m_pages)),
      m_refresh(new QAction(QIcon(QStringLiteral(":/tools/refresh")), tr("Refresh"), this))
{
    setWindowIcon(QIcon(QStringLiteral(":/smart/default")));
    setWindowTitle(tr("SMART Info"));
    m_prompt->setObjectName(QStringLiteral("prompt"));
    m_prompt->setFrameShape(QFrame::Panel);
    m_prompt->setFrameShadow(QFrame::Sunken);
    m_prompt->setContextMenuPolicy(Qt::NoContextMenu);
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setText(tr("Select a Physical Device (disk) to view S.M.A.R.T. Information").toUpper());
    m_tree->setObjectName(QStringLiteral("tree"));
    m_pages->addWidget(m_prompt);
    m_pages->addWidget(m_tree);
    setCentralWidget(m_pages);

    m_refresh->setObjectName(QStringLiteral("actionRefresh"));
    m_refresh->setToolTip(tr("Read the disk's S.M.A.R.T. data again"));
    controlToolBar()->addAction(m_refresh);
    connect(m_refresh, &QAction::triggered, this, &SmartView::onTriggerRefresh);
    clear();
}

SmartView::~SmartView()
{
    m_tree->showModel(nullptr);
    qDeleteAll(m_models);
}

int SmartView::currentPage() const
{
    return m_pages->currentIndex();
}

QString SmartView::helpTopic() const
{
    return QStringLiteral("view-properties|topic_hmd_qkg_ft__section_sws_qty_3t");
}

void SmartView::clear()
{
    m_current = nullptr;
    m_currentIdentity.clear();
    m_tree->showModel(nullptr);
    controlToolBar()->setEnabled(false);
    m_pages->setCurrentIndex(kPromptPage);
    emit viewUpdated();
}

void SmartView::setCurrent(NodeCore* disk)
{
    clear();
    m_current = disk;
    m_currentIdentity = identityOf(disk);
}

void SmartView::onSelectionChanged(INodeSource*, NodeCoreList nodes)
{
    if (nodes.isEmpty() || !nodes.first())
        return;
    NodeCore* disk = diskOf(nodes.first());
    if (disk == m_current && identityOf(disk) == m_currentIdentity)
        return;
    setCurrent(disk);
    onUpdateContent(false);
}

void SmartView::onUpdateContent(NodeCore* node, bool forced)
{
    if (!node)
        return;
    NodeCore* disk = diskOf(node);
    if (disk != m_current || identityOf(disk) != m_currentIdentity || forced) {
        setCurrent(disk);
        onUpdateContent(forced);
    }
}

void SmartView::onTriggerRefresh()
{
    onUpdateContent(true);
}

void SmartView::onUpdateContent(bool forced)
{
    PropertyModel* model = m_current ? m_models.value(m_currentIdentity) : nullptr;
    if (model && forced) {
        m_tree->showModel(nullptr);
        delete m_models.take(m_currentIdentity);
        model = nullptr;
    }
    if (!model && m_current) {
        Framework::INodeTree* nodes = Framework::nodeTree();
        PropertyItem* root = nodes ? nodes->smartProperties(m_current) : nullptr;
        if (root) {
            model = new PropertyModel(root);
            m_models.insert(m_currentIdentity, model);
        }
    }
    m_tree->showModel(model);
    controlToolBar()->setEnabled(model);
    if (forced)
        raiseDock();
    m_pages->setCurrentIndex(kTreePage);
    emit viewUpdated();
}

void SmartView::onRefreshStarted(bool)
{
    clear();
}

void SmartView::onDeviceRemoved(NodeDevice* device)
{
    Framework::INodeTree* nodes = Framework::nodeTree();
    if (m_current && nodes && nodes->node(device) == m_current)
        clear();
}

void SmartView::raiseDock()
{
    auto* dock = qobject_cast<QDockWidget*>(parentWidget());
    if (!dock)
        return;
    dock->show();
    dock->raise();
}
