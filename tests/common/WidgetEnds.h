#pragma once

// Qt's own caches forget a widget when it sends its destroyed signal: the
// style sheet's cache keeps every widget it styled until then, and touches
// them all when the sheet is set again. A widget whose signals were all
// disconnected never tells it.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace TestUtil {

// Deletes the widget; the widgets under it that did not report their end,
// by class and object name, joined by ", " (empty when all did).
template <class W>
QString WidgetsSilentOnDelete(std::unique_ptr<W> widget)
{
    QMap<QObject*, QString> silent;
    QList<QMetaObject::Connection> heard;
    for (QWidget* child : widget->template findChildren<QWidget*>()) {
        silent.insert(child, QString::fromLatin1(child->metaObject()->className()) + QLatin1Char(' ')
                                 + child->objectName());
        heard << QObject::connect(child, &QObject::destroyed, [&silent](QObject* gone) { silent.remove(gone); });
    }
    widget.reset();
    for (const QMetaObject::Connection& connection : heard)
        QObject::disconnect(connection);
    return QStringList(silent.values()).join(QStringLiteral(", "));
}

} // namespace TestUtil
