#pragma once

// Documents drawn by a previewer the system registers for a file type. The
// Linux desktop registers none that a program can host in its own window, so
// the system's host has no handler for any type; tests put in their own.

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

class IPreviewHandlerHost {
public:
    virtual ~IPreviewHandlerHost() = default;
    // key: a dot and the extension in lower case, or "!empty".
    virtual bool hasHandler(const QString& key) const = 0;
    // Shows the file in the host widget; false when nothing could be shown.
    virtual bool show(const QString& path, const QString& key, QWidget* host) = 0;
    virtual void resize(QWidget* host) { Q_UNUSED(host); }
    virtual void release() = 0;
};

namespace PreviewHandlers {
IPreviewHandlerHost& host();
// Null restores the system's host.
void setHost(IPreviewHandlerHost* host);
}
