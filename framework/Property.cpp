#include "Property.h"

namespace {
void addRows(QStandardItem* parent, const PropertyItem* item)
{
    for (const PropertyItem* child : *item) {
        QList<QStandardItem*> row{new QStandardItem(child->title), new QStandardItem(child->value),
                                  new QStandardItem(child->description)};
        addRows(row.first(), child);
        parent->appendRow(row);
    }
}
}

PropertyModel::PropertyModel(const PropertyItem* root, QObject* parent) : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({tr("Name"), tr("Value"), tr("Description")});
    if (root)
        addRows(invisibleRootItem(), root);
}
