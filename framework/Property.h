#pragma once

// The property tree through which the program describes an object as rows of
// title, value and description, the interface of objects that supply one, and
// a plain item model over it. The frame's views supply trees, so the type
// lives here; nodes, tasks and hardware records fill it.

#include <QAbstractItemModel>
#include <QColor>
#include <QString>
#include <QVector>

class DrawCaret;
class QDateTime;
class LogEntry;
class XmlWriter;

// Render flags shared by toHtml and IProperty::toolTip.
constexpr quint32 RenderRichText = 0x1000;
constexpr quint32 RenderChildren = 0x400;

class PropertyItem : public QVector<PropertyItem*> {
public:
    enum Style { Normal = 0, Critical = 1, Success = 2, Warning = 3, Disabled = 4 };

    explicit PropertyItem(const QString& title = QString(), const QString& value = QString(),
                          const QString& description = QString(), int style = Normal, bool hidden = false)
        : title(title), value(value), description(description), style(style), hidden(hidden)
    {
    }
    PropertyItem(const QString& title, int style) : title(title), style(style) {}
    ~PropertyItem() { qDeleteAll(*this); }
    PropertyItem(const PropertyItem&) = delete;
    PropertyItem& operator=(const PropertyItem&) = delete;

    // Takes ownership of the child.
    PropertyItem* add(PropertyItem* child) { return appendChild(child); }
    PropertyItem* appendChild(PropertyItem* child);
    PropertyItem* addItem(const QString& title, const QString& value, const QString& description, int style,
                          bool hidden = false);
    PropertyItem* addItem(const QString& title, const QString& value, int style, bool hidden = false);
    PropertyItem* addItem(const QString& title, const QString& value, bool hidden = false);
    PropertyItem* addGroup(const QString& title);
    // Dates before 1980 are "not set" on the disks we read: adds nothing and returns this item.
    PropertyItem* addDateTime(const QString& title, const QDateTime& dateTime, const QString& format);
    // expected < 0: no judgement; otherwise success when value matches (expected > 0), else warning.
    PropertyItem* addYesNo(const QString& title, bool value, qint8 expected, const QString& description = QString(),
                           bool hidden = false);
    // Copies without hidden flags.
    void appendCopy(const PropertyItem* item);
    PropertyItem* clone() const;

    PropertyItem* child(int index) const { return index >= 0 && index < size() ? at(index) : nullptr; }
    int childCount() const { return size(); }
    int indexOf(const PropertyItem* item) const { return QVector<PropertyItem*>::indexOf(const_cast<PropertyItem*>(item)); }
    PropertyItem* parent() const { return m_parent; }
    bool isHidden() const;
    static QColor styleColor(int style);

    QString toHtml(quint32 flags) const;
    void publishXml(XmlWriter& writer) const;
    void publishToLog(LogEntry* parent) const;
    // A report section of this item and two levels below it; answers the
    // caret's label width, restored after the rows.
    double publishPainter(DrawCaret& caret) const;

    QString title;
    QString value;
    QString description;
    int style = Normal;
    bool hidden = false;

private:
    QString toPlainText(quint32 flags, int indent) const;
    PropertyItem* m_parent = nullptr;
};

// The columns "Name", "Value" and "Description" over a finished tree, which
// the model owns. The root is not shown: its children are the top rows. The
// tree never changes under the model; a new tree takes a new model.
class PropertyModel : public QAbstractItemModel {
public:
    explicit PropertyModel(PropertyItem* root);
    ~PropertyModel() override;
    PropertyModel(const PropertyModel&) = delete;
    PropertyModel& operator=(const PropertyModel&) = delete;

    // The item of an index; the root for an invalid one.
    PropertyItem* itemFromIndex(const QModelIndex& index) const;
    PropertyItem* rootItem() const { return m_root; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    PropertyItem* m_root;
};

class IProperty {
public:
    virtual ~IProperty() = default;
    virtual PropertyItem* fillProperties(PropertyItem* root) { return root; }
    // A new tree owned by the caller.
    virtual PropertyItem* properties() { return fillProperties(new PropertyItem(QStringLiteral("Properties"))); }
    // A new model owned by the caller.
    virtual QAbstractItemModel* propertyModel() { return new PropertyModel(properties()); }
    virtual QString toolTip(quint32 flags) const { return QString(); }
};
