#include "UserTemplates.h"

#include "Kernel/KernelPlatform.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

struct Templates {
    QString path;
    QString text;
    bool read = false;
    TemplatesChooser chooser;
};

Templates& state()
{
    static Templates templates;
    return templates;
}

// A templates document is a small ini text; anything larger is not one.
constexpr qint64 kMaxBytes = 1 << 20;

bool readText(const QString& path, QString* text, QString* error)
{
    // A named pipe there would hold the start until something wrote to it.
    QString what;
    if (!Platform::IsPlainFile(path, &what)) {
        *error = QObject::tr("The templates file %1 cannot be read: %2.").arg(path, what);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QObject::tr("The templates file %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > kMaxBytes) {
        *error = QObject::tr("The templates file %1 is larger than 1 MiB: it is not a templates document.").arg(path);
        return false;
    }
    *text = QString::fromLocal8Bit(file.readAll());
    return true;
}

}

QString userTemplatesPath() { return state().path; }

QString userTemplatesText()
{
    Templates& s = state();
    if (!s.read && !s.path.isEmpty()) {
        QString error;
        s.read = true;
        if (!readText(s.path, &s.text, &error))
            s.text.clear();
    }
    return s.text;
}

bool setUserTemplatesPath(const QString& path, QString* error)
{
    Templates& s = state();
    if (path.isEmpty()) {
        s = Templates{QString(), QString(), true, s.chooser};
        return true;
    }
    QString text;
    if (!readText(path, &text, error))
        return false;
    s.path = path;
    s.text = text;
    s.read = true;
    return true;
}

void restoreUserTemplatesPath(const QString& path)
{
    Templates& s = state();
    s.path = path;
    s.text.clear();
    s.read = false;
}

void setTemplatesChooser(TemplatesChooser chooser) { state().chooser = std::move(chooser); }

QString chooseTemplatesFile(QWidget* parent)
{
    const QString start = userTemplatesPath().isEmpty() ? QString() : QFileInfo(userTemplatesPath()).absolutePath();
    if (state().chooser)
        return state().chooser(parent, start);
    return QFileDialog::getOpenFileName(parent, QObject::tr("File-type templates"), start,
                                        QObject::tr("Templates (*.ini *.txt);;All files (*)"));
}
