#pragma once

// The property tree through which the program describes an object as rows of
// title, value and description, the interface of objects that supply one, and
// a plain item model over it. The frame's views supply trees, so the type
// lives here; nodes, tasks and hardware records fill it.

#include <QStandardItemModel>
#include <QString>
#include <QVector>

class PropertyItem : public QVector<PropertyItem*> {
public:
    explicit PropertyItem(const QString& title = QString(), const QString& value = QString(),
                          const QString& description = QString())
        : title(title), value(value), description(description)
    {
    }
    ~PropertyItem() { qDeleteAll(*this); }
    PropertyItem(const PropertyItem&) = delete;
    PropertyItem& operator=(const PropertyItem&) = delete;

    // Takes ownership of the child.
    PropertyItem* add(PropertyItem* child)
    {
        append(child);
        return child;
    }

    QString title;
    QString value;
    QString description;
};

// The columns "Name", "Value" and "Description" over a copy of the tree.
class PropertyModel : public QStandardItemModel {
public:
    explicit PropertyModel(const PropertyItem* root, QObject* parent = nullptr);
};

class IProperty {
public:
    virtual ~IProperty() = default;
    virtual PropertyItem* fillProperties(PropertyItem* root) { return root; }
    // A new tree owned by the caller.
    virtual PropertyItem* properties() { return fillProperties(new PropertyItem(QStringLiteral("Properties"))); }
    // A new model owned by the caller.
    virtual QAbstractItemModel* propertyModel()
    {
        PropertyItem* root = properties();
        auto* model = new PropertyModel(root);
        delete root;
        return model;
    }
    virtual QString toolTip(quint32 flags) const { return QString(); }
};
