#pragma once

// One table per record class drives both its reading and its property tree:
// each line names the member, the property it is read from, the title of its
// row and the form of the row's value. The member's type is the field's kind.

#include "WMISource.h"

#include "Property.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <variant>

namespace Hardware::Fields {

// A text as the hardware-information file holds it: control characters (a
// device's identity texts may carry them) have no place in XML 1.0 and are
// left out.
QString xmlText(const QString& text);
// <name>text</name>, trimmed, only when the text is not empty.
void writeTextElement(XmlWriter& writer, const QString& name, const QString& text);

// The property view opens groups with these titles collapsed; one entry per title.
void collapseTitle(const QString& title);
QString formatByteSizeText(quint64 count);

enum class Shown {
    None,        // no row
    Title,       // the root's title, no row of its own
    Text,
    Decimal,
    Real,
    Date,
    ByteSize,
    YesNo,
    YesExpected,
    NoExpected,
    Group,       // a group row with one row per element
    Version2,    // "%1.%2" of this field and the next
    Version3,    // "%1.%2.%3" of this field and the next two
};

template <class R>
struct Field {
    using Member = std::variant<QString R::*, QDateTime R::*, quint8 R::*, quint16 R::*, qint16 R::*, quint32 R::*,
                                quint64 R::*, qint64 R::*, bool R::*, float R::*, TextArray R::*, UInt16Array R::*,
                                ByteArray R::*>;
    Member member;
    const char* property;
    const char* title;
    Shown shown;
};

inline void readValue(const PropertyBag* o, const QString& n, QString& v) { v = WMISource::getString(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, QDateTime& v) { v = WMISource::getDateTime(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, quint8& v) { v = WMISource::getUInt8(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, quint16& v) { v = WMISource::getUInt16(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, qint16& v) { v = WMISource::getInt16(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, quint32& v) { v = WMISource::getUInt32(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, quint64& v) { v = WMISource::getUInt64(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, qint64& v) { v = WMISource::getInt64(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, bool& v) { v = WMISource::getBool(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, float& v) { v = WMISource::getFloat(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, TextArray& v) { v = WMISource::getStringArray(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, UInt16Array& v) { v = WMISource::getUInt16Array(o, n); }
inline void readValue(const PropertyBag* o, const QString& n, ByteArray& v) { v = WMISource::getByteArray(o, n); }

inline QString valueText(const QString& v) { return v; }
// The default locale's long date and time; empty for an invalid one.
inline QString valueText(const QDateTime& v) { return v.isValid() ? QLocale().toString(v, QLocale::LongFormat) : QString(); }
inline QString valueText(float v) { return QString::number(double(v), 'g', 6); }
inline QString valueText(bool v) { return v ? QStringLiteral("Yes") : QStringLiteral("No"); }
template <class N>
QString valueText(N v) { return QString::number(v); }
inline QString valueText(const TextArray&) { return QString(); }
inline QString valueText(const UInt16Array&) { return QString(); }
inline QString valueText(const ByteArray&) { return QString(); }

template <class R, size_t N>
void read(R& record, const PropertyBag* object, const Field<R> (&fields)[N])
{
    for (const Field<R>& field : fields) {
        const QString name = QString::fromLatin1(field.property);
        std::visit([&](auto member) { readValue(object, name, record.*member); }, field.member);
    }
}

template <class R>
QString text(const R& record, const Field<R>& field)
{
    return std::visit([&](auto member) { return valueText(record.*member); }, field.member);
}

template <class R>
bool flag(const R& record, const Field<R>& field)
{
    bool value = false;
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<std::decay_t<decltype(record.*member)>, bool>)
                value = record.*member;
        },
        field.member);
    return value;
}

// Adds the rows of a record under the root. Plain yes/no rows are ordinary
// rows translated in the record's context; otherwise they carry their
// expectation's style.
template <class R, size_t N>
void addRows(const R& record, PropertyItem* root, const char* context, const Field<R> (&fields)[N],
             bool plainYesNo)
{
    const auto tr = [context](const char* text) { return QCoreApplication::translate(context, text); };
    for (size_t i = 0; i < N; ++i) {
        const Field<R>& field = fields[i];
        if (!field.title)
            continue;
        const QString title = tr(field.title);
        switch (field.shown) {
        case Shown::None:
        case Shown::Title:
            break;
        case Shown::YesNo:
        case Shown::YesExpected:
        case Shown::NoExpected:
            if (plainYesNo) {
                root->addItem(title, flag(record, field) ? tr("Yes") : tr("No"), QString(), PropertyItem::Normal);
            } else {
                const qint8 expected = field.shown == Shown::YesExpected ? 1 : field.shown == Shown::NoExpected ? 0 : -1;
                root->addYesNo(title, flag(record, field), expected);
            }
            break;
        case Shown::ByteSize:
            std::visit(
                [&](auto member) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(record.*member)>, quint64>)
                        root->addItem(title, formatByteSizeText(record.*member), QString(), PropertyItem::Normal);
                },
                field.member);
            break;
        case Shown::Group: {
            PropertyItem* group = root->addGroup(title);
            std::visit(
                [&](auto member) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(record.*member)>, TextArray>) {
                        for (const QString& element : record.*member)
                            group->addItem(element, QString(), QString(), PropertyItem::Normal);
                    }
                },
                field.member);
            break;
        }
        case Shown::Version2:
            root->addItem(title,
                          QStringLiteral("%1.%2").arg(text(record, field), i + 1 < N ? text(record, fields[i + 1]) : QString()),
                          QString(), PropertyItem::Normal);
            break;
        case Shown::Version3:
            root->addItem(title,
                          QStringLiteral("%1.%2.%3")
                              .arg(text(record, field), i + 1 < N ? text(record, fields[i + 1]) : QString(),
                                   i + 2 < N ? text(record, fields[i + 2]) : QString()),
                          QString(), PropertyItem::Normal);
            break;
        default:
            root->addItem(title, text(record, field), QString(), PropertyItem::Normal);
            break;
        }
    }
}

}
