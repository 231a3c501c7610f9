#pragma once

// Icons made of image files (usually the compiled-in SVG resources, whose
// names carry no suffix). Qt would guess each file's type from the MIME
// database and render it at once; these icons only remember their files and
// read one when a size of it is first drawn, so building hundreds of actions
// costs next to nothing.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// An icon of one file; QIcon::addFile on it adds further files without any guess.
QIcon fileIcon(const QString& path, const QSize& size = QSize(), QIcon::Mode mode = QIcon::Normal,
               QIcon::State state = QIcon::Off);
// Adds a file to an icon, making it a file icon when it is still null.
void addIconFile(QIcon& icon, const QString& path, const QSize& size = QSize(), QIcon::Mode mode = QIcon::Normal,
                 QIcon::State state = QIcon::Off);
// The file's image at its own size (SVG documents at their stated size).
QPixmap filePixmap(const QString& path);
// The same as an image; safe on any thread once the resources are registered.
QImage fileImage(const QString& path);

// Image files read on worker threads while the window is being built. Qt's
// image plug-ins are not loaded for them (the files read here are SVG
// documents and built-in formats); they load when an image first needs them.
namespace ImagePrefetch {
// After the application object exists; a file already started is not read again.
void start(const QStringList& paths);
// The file's image, waited for if still being read, or read here when it was
// never started. A started file is handed over once.
QImage take(const QString& path);
// Waits for every worker; before the application object goes.
void finish();
}
