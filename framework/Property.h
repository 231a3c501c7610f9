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
    // A new child row; style 0 normal, 1 critical, 2 success, 3 warning, 4 disabled.
    PropertyItem* addItem(const QString& title, const QString& value, int style = 0)
    {
        PropertyItem* child = add(new PropertyItem(title, value));
        child->style = style;
        return child;
    }
    // "Yes" or "No"; success when the value is the expected one, warning when
    // not, normal when nothing is expected (negative).
    PropertyItem* addYesNo(const QString& title, bool value, int expected)
    {
        const int rowStyle = expected < 0 ? 0 : value == (expected > 0) ? 2 : 3;
        return addItem(title, value ? QObject::tr("Yes") : QObject::tr("No"), rowStyle);
    }

    QString title;
    QString value;
    QString description;
    int style = 0;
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
