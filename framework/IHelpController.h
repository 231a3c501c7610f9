#pragma once

// The help controller as the frame uses it. The help library implements it;
// the program hands it to the application, which owns it
// (setHelpController). An implementation emits qtHelpRequest; it does not
// declare it again.

#include <QObject>
#include <QString>

namespace Framework {

class IHelpController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows a topic ("topic|anchor"; empty for the default page).
    virtual void showHelp(const QString& key, bool flag) = 0;
    // 0x08: the help is shown inside the program by a help view.
    virtual quint32 attributes() const = 0;

signals:
    void qtHelpRequest(const QString& url);
};

}
