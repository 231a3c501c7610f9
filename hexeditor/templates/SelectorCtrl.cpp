#include "SelectorCtrl.h"

#include "Model.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>

namespace HexEditor {
namespace Templates {

SelectorCtrl::Template::Template()
    : type(None), title(QCoreApplication::translate("HexEditor::Templates::SelectorCtrl", "Unknown")),
      model(nullptr)
{
}

SelectorCtrl::Template::Template(Type entryType, const QString& entryTitle, Model* entryModel)
    : type(entryType), title(entryTitle), model(entryModel)
{
}

SelectorTreeCtrl::SelectorTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
}

bool SelectorTreeCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress)
        hide();
    return false;
}

SelectorCtrl::SelectorCtrl(Storage* storage, QWidget* parent, const QVector<CatalogueGroup>& groups)
    : QComboBox(parent)
{
    registerTemplateMetaTypes();
    qRegisterMetaType<Template>("HexEditor::Templates::SelectorCtrl::Template");
    setMinimumWidth(140);
    m_tree = new SelectorTreeCtrl(this);
    m_tree->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setRootIsDecorated(false);
    m_tree->setAnimated(true);
    m_tree->setIndentation(12);
    m_tree->setAllColumnsShowFocus(false);
    m_tree->header()->hide();
    m_tree->installEventFilter(m_tree);
    m_tree->resize(300, 500);
    m_tree->hide();

    addItem(tr("Select a template"));
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &SelectorCtrl::onCurrentItemChanged);

    m_tree->clear();
    buildCatalogue(storage, groups);
    m_tree->expandAll();
}

void SelectorCtrl::buildCatalogue(Storage* storage, const QVector<CatalogueGroup>& groups)
{
    addEntry(nullptr, None, new Model(storage, this));
    if (!storage)
        return;
    for (const CatalogueGroup& group : groups) {
        QTreeWidgetItem* groupItem = nullptr;
        for (const CatalogueEntry& entry : group.entries) {
            if (!entry.create)
                continue;
            // A group shows only once it has an entry to offer.
            if (!groupItem) {
                groupItem = new QTreeWidgetItem(m_tree, QStringList(catalogueGroupTitle(group.title)));
                groupItem->setFlags(Qt::ItemIsEnabled);
                QFont font = groupItem->font(0);
                font.setBold(true);
                font.setItalic(true);
                groupItem->setFont(0, font);
            }
            addEntry(groupItem, entry.type, entry.create(storage, this));
        }
    }
}

void SelectorCtrl::addEntry(QTreeWidgetItem* group, Type type, Model* model)
{
    const QString title = typeTitle(type);
    auto* item = group ? new QTreeWidgetItem(group, QStringList(title)) : new QTreeWidgetItem(m_tree, QStringList(title));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    m_entries.insert(item, Template(type, title, model));
    m_order.append(item);
    connect(model, &Model::templateModified, this, &SelectorCtrl::templateModified);
    connect(model, &Model::editRefused, this, &SelectorCtrl::editRefused);
}

QList<SelectorCtrl::Template> SelectorCtrl::templates() const
{
    QList<Template> result;
    for (QTreeWidgetItem* item : m_order)
        result.append(m_entries.value(item));
    return result;
}

void SelectorCtrl::showChoice(const Template& entry)
{
    clear();
    addItem(entry.title);
}

void SelectorCtrl::onCurrentItemChanged(QTreeWidgetItem* current)
{
    if (!m_tree || !current || !(current->flags() & Qt::ItemIsSelectable) || !m_entries.contains(current))
        return;
    const Template entry = m_entries.value(current);
    showChoice(entry);
    emit templateSelected(entry);
    m_tree->hide();
}

void SelectorCtrl::selectTemplate(int type)
{
    if (!m_tree)
        return;
    for (QTreeWidgetItem* item : qAsConst(m_order)) {
        const Template entry = m_entries.value(item);
        if (entry.type != type)
            continue;
        showChoice(entry);
        QTreeWidgetItem* before = m_tree->currentItem();
        m_tree->setCurrentItem(item);
        // Choosing the current entry again changes nothing in the tree, yet
        // it is still a choice the view must hear about.
        if (m_tree->currentItem() == before)
            emit templateSelected(entry);
        return;
    }
}

void SelectorCtrl::showPopup()
{
    const QPoint corner = mapToGlobal(rect().bottomLeft()) + QPoint(-4, -6);
    m_tree->setMinimumSize(width(), 400);
    m_tree->setMaximumSize(width() + 100, 400);
    m_tree->move(corner);
    // No style sheet of its own: a popup without a background would show
    // the theme's light text on whatever lies below it.
    m_tree->show();
}

} // namespace Templates
} // namespace HexEditor
