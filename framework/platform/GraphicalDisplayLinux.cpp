#include "platform/GraphicalDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace Platform {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Platform", text);
}

// The value of a Qt option given as "-name value" or "--name value".
QString optionValue(const QStringList& arguments, const QString& name)
{
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1Char('-') + name || argument == QLatin1String("--") + name)
            return arguments.at(i + 1);
    }
    return QString();
}

// Opens and closes a connection the way the plug-in will. Without the X
// library the plug-in cannot load either; the variable alone then decides.
QString x11Problem(const QString& display)
{
    if (display.isEmpty())
        return tr("DISPLAY is not set");
    QLibrary xcb(QStringLiteral("xcb"), 1);
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !disconnect)
        return QString();
    // A failed connection is still an object to free.
    void* connection = connect(display.toLocal8Bit().constData(), nullptr);
    const bool failed = !connection || hasError(connection) != 0;
    if (connection)
        disconnect(connection);
    return failed ? tr("the display \"%1\" cannot be opened").arg(display) : QString();
}

QString waylandProblem()
{
    QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (QDir::isRelativePath(socket)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return tr("XDG_RUNTIME_DIR is not set");
        socket = QDir(runtime).filePath(socket);
    }
    return QFileInfo::exists(socket) ? QString() : tr("no Wayland display at \"%1\"").arg(socket);
}

}

QString graphicalDisplayProblem(const QStringList& arguments)
{
    QString platforms = optionValue(arguments, QStringLiteral("platform"));
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    // Qt tries the plug-ins of a ";" list in turn; one that works is enough.
    QString problem;
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            QString display = optionValue(arguments, QStringLiteral("display"));
            if (display.isEmpty())
                display = qEnvironmentVariable("DISPLAY");
            problem = x11Problem(display);
        } else if (name.startsWith(QLatin1String("wayland"))) {
            problem = waylandProblem();
        } else {
            // Plug-ins that draw into memory, a framebuffer or a remote viewer.
            return QString();
        }
        if (problem.isEmpty())
            return problem;
    }
    return problem;
}

}
