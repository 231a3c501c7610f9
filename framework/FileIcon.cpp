/*
 * Builds icons that remember file paths and put off reading them, and offers direct reading of
 * whole images, at once or on worker threads. A request for a pixmap goes through the cache, then
 * picks the best source for size, mode and state, reads that source if needed and draws or shrinks
 * it. Adding a source empties the cache, since the new one may suit a size already drawn. The
 * prefetch functions share one table of pending images under a mutex: start fills it, take removes
 * single entries and finish waits for the rest.
 */
#include "FileIcon.h"

#include "IconEngineHooks.h"

#include "Kernel/KernelPlatform.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QVector>

#include <future>
#include <memory>

namespace {

// The content is asked first, because a resource name may have no suffix. A compressed document
// does not show its tag in the first bytes, so there the suffix has to decide.
bool looksLikeSvg(const QString& path, const QByteArray& head)
{
    return head.contains("<svg") || path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
}

QByteArray headOf(const QString& path, bool* opened)
{
    // A named pipe in a listed folder would hold the view until something wrote to it.
    QFile file(path);
    *opened = Platform::IsPlainFile(path) && file.open(QIODevice::ReadOnly);
    // Peeking reads the first 1024 bytes at most, whatever the size of the file. An empty but
    // readable file still counts as opened.
    return *opened ? file.peek(1024) : QByteArray();
}

// The document drawn to fit the size, keeping its proportions.
QImage renderSvg(QSvgRenderer& renderer, const QSize& size)
{
    QSize target = renderer.defaultSize().isEmpty() ? size : renderer.defaultSize();
    // A document of 24x12 asked for at 32x32 becomes 32x16. A very flat one can round down to
    // nothing: 100x1 into 16x16 gives a height of 0, and the null image is returned.
    target.scale(size, Qt::KeepAspectRatio);
    if (target.isEmpty())
        return QImage();
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill they would show wherever the document
    // draws nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Holds the sources by value together with the pixmaps already made from them. Pointers returned
// by pick point into m_sources and last until the next source is added. A clone copies both
// members, and an SVG document that is already parsed is then shared between the copies.
class FileIconEngine : public Framework::HookedIconEngine {
public:
    FileIconEngine() = default;
    FileIconEngine(const FileIconEngine& other) = default;

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (fileName.isEmpty())
            return;
        Source source;
        source.path = fileName;
        source.size = size;
        source.mode = mode;
        source.state = state;
        m_sources.append(source);
        m_cache.clear();
    }

    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        if (pixmap.isNull())
            return;
        Source source;
        source.image = pixmap.toImage();
        source.size = pixmap.size();
        source.mode = mode;
        source.state = state;
        // There is no path to read from, so the source is marked as read and inspect leaves its
        // image alone.
        source.read = true;
        m_sources.append(source);
        m_cache.clear();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return QPixmap();
        // A 32x32 request for the normal mode in the off state has the key "32x32-0-1", since Qt
        // numbers On as 0 and Off as 1.
        const QString key = QStringLiteral("%1x%2-%3-%4").arg(size.width()).arg(size.height()).arg(mode).arg(state);
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.constEnd())
            return cached.value();
        QPixmap result;
        // A source given for the requested mode is drawn as it is; the style changes the picture
        // only when the normal source has to stand in for it.
        if (Source* source = pick(size, mode, state)) {
            result = render(*source, size);
        } else if (Source* normal = pick(size, QIcon::Normal, state)) {
            // Disabled, active and selected looks come from the style, as for
            // any other icon.
            result = render(*normal, size);
            if (!result.isNull() && mode != QIcon::Normal) {
                // Styles belong to QApplication. Under a plain QGuiApplication the cast gives null
                // and the normal picture is used unchanged.
                if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                    QStyleOption option;
                    option.palette = QApplication::palette();
                    const QPixmap styled = app->style()->generatedIconPixmap(mode, result, &option);
                    if (!styled.isNull())
                        result = styled;
                }
            }
        }
        // A null result is stored as well, so a file that cannot be read costs one attempt and not
        // one per repaint.
        m_cache.insert(key, result);
        return result;
    }

    // From the file's own size: layouts ask for it long before anything is drawn.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return QSize(0, 0);
        // The same order of choice as in pixmap, so that the size promised to a layout belongs to
        // the source that will be drawn.
        Source* source = pick(size, mode, state);
        if (!source)
            source = pick(size, QIcon::Normal, state);
        if (!source)
            return QSize(0, 0);
        inspect(*source);
        if (source->failed)
            return QSize(0, 0);
        if (source->svg) {
            QSize target = source->natural.isEmpty() ? size : source->natural;
            // An SVG document grows or shrinks to the requested size: 24x24 reports 48x48 when
            // asked for 48x48.
            target.scale(size, Qt::KeepAspectRatio);
            return target.isEmpty() ? QSize(0, 0) : target;
        }
        const QSize natural = source->image.size();
        // A raster image can only shrink: 64x32 asked for at 32x32 reports 32x16, while 16x16
        // keeps its own size.
        if (natural.width() > size.width() || natural.height() > size.height())
            return natural.scaled(size, Qt::KeepAspectRatio);
        return natural;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        if (ratio <= 0)
            ratio = 1.0;
        // The pixmap is requested in device pixels and centred in logical ones. For a 16x16
        // rectangle at ratio 2 a 32x32 pixmap is requested; if the source gives 32x16, it is shown
        // as 16x8 and moved down by 4.
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        if (drawn.isNull())
            return;
        drawn.setDevicePixelRatio(ratio);
        const QSize shown = drawn.size() / ratio;
        const QPoint at(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        QList<QSize> sizes;
        for (const Source& source : m_sources) {
            if (source.mode != mode || source.state != state)
                continue;
            // The interface is const, but finding the size may mean reading the file and filling
            // in the source. The casts allow that late reading; the list of sources itself does
            // not change.
            const QSize size = const_cast<FileIconEngine*>(this)->naturalSize(const_cast<Source&>(source));
            if (size.isValid() && !sizes.contains(size))
                sizes.append(size);
        }
        return sizes;
    }

    QString key() const override { return QStringLiteral("FileIconEngine"); }
    QIconEngine* clone() const override { return new FileIconEngine(*this); }

protected:
    // Answered without reading a file, so an icon whose file later proves unreadable still counts
    // as having a source.
    bool isNullIcon() override { return m_sources.isEmpty(); }

private:
    // One picture for one mode and state, either from a path or from a pixmap handed in. After
    // inspect a source from a path is failed, or holds a parsed SVG document, or holds a raster
    // image.
    struct Source {
        QString path;
        QSize size;           // as declared by the caller; may be invalid
        QSize natural;        // the file's own size, once known
        QIcon::Mode mode = QIcon::Normal;
        QIcon::State state = QIcon::Off;
        QImage image;         // raster sources, once read
        std::shared_ptr<QSvgRenderer> svg;
        bool read = false;
        bool failed = false;
    };

    // Reads what the file is; SVG documents stay parsed so that every size is
    // drawn sharp from them.
    void inspect(Source& source)
    {
        if (source.read || source.failed)
            return;
        // Set before the file is touched, so each source is read at most once, whether or not that
        // succeeds.
        source.read = true;
        bool opened = false;
        const QByteArray head = headOf(source.path, &opened);
        if (!opened) {
            source.failed = true;
            return;
        }
        // The SVG test comes before QImageReader, so documents are kept as vectors and not turned
        // into pixels at one fixed size.
        if (looksLikeSvg(source.path, head)) {
            auto renderer = std::make_shared<QSvgRenderer>(source.path);
            if (!renderer->isValid()) {
                source.failed = true;
                return;
            }
            source.natural = renderer->defaultSize();
            source.svg = std::move(renderer);
            return;
        }
        QImageReader reader(source.path);
        source.image = reader.read();
        if (source.image.isNull()) {
            source.failed = true;
            return;
        }
        source.natural = source.image.size();
    }

    QSize naturalSize(Source& source)
    {
        // A declared size is taken at its word and spares the read; without one the file must be
        // opened before sources can be compared.
        if (source.size.isValid())
            return source.size;
        inspect(source);
        return source.failed ? QSize() : source.natural;
    }

    // The smallest source at least as large as asked for, else the largest.
    // An icon given for one state serves the other too, as Qt's own icons do.
    Source* pick(const QSize& size, QIcon::Mode mode, QIcon::State state)
    {
        // Only the state is swapped here. Falling back to the normal mode is left to the callers,
        // because pixmap has to know that it must style the result.
        if (Source* exact = pickExact(size, mode, state))
            return exact;
        return pickExact(size, mode, state == QIcon::On ? QIcon::Off : QIcon::On);
    }

    Source* pickExact(const QSize& size, QIcon::Mode mode, QIcon::State state)
    {
        Source* best = nullptr;
        QSize bestSize;
        for (Source& source : m_sources) {
            if (source.mode != mode || source.state != state)
                continue;
            const QSize natural = naturalSize(source);
            // Sources without a usable size, such as unreadable files with none declared, do not
            // take part in the choice.
            if (!natural.isValid())
                continue;
            const bool fits = natural.width() >= size.width() && natural.height() >= size.height();
            const bool bestFits = best && bestSize.width() >= size.width() && bestSize.height() >= size.height();
            const qint64 area = qint64(natural.width()) * natural.height();
            const qint64 bestArea = best ? qint64(bestSize.width()) * bestSize.height() : 0;
            // With 16, 32 and 48 pixel squares and 24 wanted, 16 is taken first, 32 replaces it
            // because it fits, and 48 loses because its area is larger. With 64 wanted nothing
            // fits, and the growing area leads to 48.
            if (!best || (fits && (!bestFits || area < bestArea)) || (!fits && !bestFits && area > bestArea)) {
                best = &source;
                bestSize = natural;
            }
        }
        return best;
    }

    QPixmap render(Source& source, const QSize& size)
    {
        inspect(source);
        if (source.failed)
            return QPixmap();
        if (source.svg)
            return QPixmap::fromImage(renderSvg(*source.svg, size));
        // Raster images are never blown up, as with Qt's own icons.
        QImage image = source.image;
        if (image.width() > size.width() || image.height() > size.height())
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(image);
    }

    QVector<Source> m_sources;
    QHash<QString, QPixmap> m_cache;
};

}

QIcon fileIcon(const QString& path, const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    // A QIcon drops an engine that is still empty before adding a file to
    // it, and would guess again: the engine starts with its first file.
    if (path.isEmpty())
        return QIcon();
    // The engine passes to the QIcon, which deletes it together with its last copy.
    auto* engine = new FileIconEngine;
    engine->addFile(path, size, mode, state);
    return QIcon(engine);
}

void addIconFile(QIcon& icon, const QString& path, const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    if (path.isEmpty())
        return;
    if (icon.isNull())
        icon = fileIcon(path, size, mode, state);
    else
        icon.addFile(path, size, mode, state);
}

QImage fileImage(const QString& path)
{
    bool opened = false;
    const QByteArray head = headOf(path, &opened);
    if (!opened)
        return QImage();
    if (looksLikeSvg(path, head)) {
        QSvgRenderer renderer(path);
        // A document that states no size gives nothing to draw at, so the result is a null image,
        // as for an invalid one.
        if (!renderer.isValid() || renderer.defaultSize().isEmpty())
            return QImage();
        return renderSvg(renderer, renderer.defaultSize());
    }
    return QImageReader(path).read();
}

QPixmap filePixmap(const QString& path)
{
    return QPixmap::fromImage(fileImage(path));
}

namespace ImagePrefetch {

namespace {

// Guards g_images. The workers never take it, so it can be held while waiting for them.
QMutex g_mutex;
QHash<QString, std::shared_future<QImage>> g_images;

}

void start(const QStringList& paths)
{
    // Held for the whole loop, so a path that occurs twice, in this list or an earlier one, starts
    // one worker as long as its result has not been taken.
    QMutexLocker lock(&g_mutex);
    try {
        for (const QString& path : paths) {
            // The path is captured by value because the worker may still be reading after the loop
            // has moved on.
            if (!path.isEmpty() && !g_images.contains(path))
                g_images.insert(path, std::async(std::launch::async, [path] { return fileImage(path); }).share());
        }
    } catch (const std::system_error&) {
        // No thread: each image is read when it is taken.
    }
}

QImage take(const QString& path)
{
    // The entry is removed under the lock but waited for outside it, so a slow file does not keep
    // other callers from the table. An absent path yields a future that is not valid, and the file
    // is read on the calling thread.
    std::shared_future<QImage> pending;
    {
        QMutexLocker lock(&g_mutex);
        pending = g_images.take(path);
    }
    return pending.valid() ? pending.get() : fileImage(path);
}

void finish()
{
    QMutexLocker lock(&g_mutex);
    // Waiting under the lock keeps new workers from being started meanwhile. Images that nobody
    // took are dropped with the table.
    for (const std::shared_future<QImage>& pending : qAsConst(g_images))
        pending.wait();
    g_images.clear();
}

}
