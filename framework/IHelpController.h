#pragma once

// The help controller as the frame uses it. The help library implements it;
// the program hands it to the application, which owns it
// (setHelpController). An implementation emits qtHelpRequest; it does not
// declare it again.

#include <QObject>
#include <QString>
#include <QUrl>

namespace Framework {

class IHelpController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows a topic ("topic|anchor"; empty for the default page). The flag
    // marks a context change rather than the user's request.
    virtual void showHelp(const QString& key, bool flag) = 0;
    // 0x08: the help is shown inside the program by a help view.
    virtual quint32 attributes() const = 0;
    // The active view announced its topic; a controller may keep it for
    // requests that name no topic.
    virtual void viewContextChanged(const QString& topic) { showHelp(topic, true); }

signals:
    // The help collection file, the page in it, and whether a context change asked.
    void qtHelpRequest(const QString& pfne, const QUrl& source, bool isContext);
};

}
