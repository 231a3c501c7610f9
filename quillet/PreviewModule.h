#pragma once

// The preview module the recovery program hands a temporary copy of a found
// file to: it loads the file, shows it in a window of its own and closes.
// The program's own module is an in-process window that shows the file as a
// picture, as text or as its first sector in hexadecimal; tests put in a
// fake.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IPreviewModule {
public:
    virtual ~IPreviewModule() = default;
    virtual void place(qint16 x, qint16 y, qint16 width, qint16 height) = 0;
    virtual void setTitle(const QString& title) = 0;
    // Reads the whole file: the caller deletes it once show() returns.
    virtual bool load(const QString& path) = 0;
    virtual bool show() = 0;
    virtual void close() = 0;
};

namespace PreviewModules {
using Factory = std::function<std::unique_ptr<IPreviewModule>()>;
// Null when the module cannot be made.
std::unique_ptr<IPreviewModule> create();
// An empty factory restores the program's own module.
void setFactory(Factory factory);
}

// The main window's client of the module: one module object per process,
// made on demand and placed at the window's lower right.
class myPreview : public QObject {
    Q_OBJECT
public:
    explicit myPreview(QObject* parent = nullptr);
    ~myPreview() override;

    void createModule();
    void placeWindow();
    // Shows the file and deletes it; false (the file deleted too) without a module.
    bool showFile(const QString& path);
    void releaseModule();

    // The main window's rectangle the module is placed in.
    void setWindowRect(int left, int top, int width, int height);
    bool hasModule() const;
};
