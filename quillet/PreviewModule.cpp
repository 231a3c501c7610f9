#include "PreviewModule.h"

#include "ImageViewCtrl.h"
#include "PreviewContent.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A found file is previewed up to this size; the caller refuses larger ones.
constexpr qint64 kMostBytes = 30LL << 20;
constexpr int kTextBytes = 64 * 1024;
constexpr quint32 kSectorBytes = 512;

class PreviewWindow : public QDialog {
public:
    PreviewWindow()
        : m_pages(new QStackedWidget(this)), m_picture(new ImageViewCtrl(m_pages)), m_text(new QTextBrowser(m_pages)),
          m_hex(new QTextBrowser(m_pages))
    {
        setObjectName(QStringLiteral("previewModule"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        m_text->setLineWrapMode(QTextEdit::NoWrap);
        m_hex->setLineWrapMode(QTextEdit::NoWrap);
        m_hex->setFont(QFont(QStringLiteral("Courier New"), 9));
        for (QWidget* page : {static_cast<QWidget*>(m_picture), static_cast<QWidget*>(m_text),
                              static_cast<QWidget*>(m_hex)})
            m_pages->addWidget(page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pages);
    }

    bool loadFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes)
            return false;
        const QByteArray data = file.readAll();
        const QString name = QFileInfo(path).fileName();
        m_picture->setPicture(nullptr);
        m_picture->setCaption(QString(), QColor(QStringLiteral("#808080")));
        const PreviewContent::Picture picture = PreviewContent::decodePicture(data);
        if (!picture.image.isNull()) {
            m_picture->setPicture(new QPixmap(QPixmap::fromImage(picture.image)));
            m_pages->setCurrentWidget(m_picture);
            return true;
        }
        if (picture.refusal.isEmpty() && PreviewContent::isTextName(name)) {
            m_text->setPlainText(QString::fromLocal8Bit(data.left(kTextBytes)));
            m_pages->setCurrentWidget(m_text);
            return true;
        }
        QString html;
        if (!picture.refusal.isEmpty())
            html = QStringLiteral("<b>%1</b><br />").arg(picture.refusal.toHtmlEscaped());
        html += QApplication::translate("PreviewModule", "<b>Preview First sector:</b><br />");
        html += PreviewContent::hexHtml(data.left(int(kSectorBytes)), 0, quint64(data.size()), kSectorBytes,
                                        QStringLiteral("#808080"));
        m_hex->setHtml(html);
        m_pages->setCurrentWidget(m_hex);
        return true;
    }

    QStackedWidget* m_pages;
    ImageViewCtrl* m_picture;
    QTextBrowser* m_text;
    QTextBrowser* m_hex;
};

class WindowModule : public IPreviewModule {
public:
    void place(qint16 x, qint16 y, qint16 width, qint16 height) override { m_window.setGeometry(x, y, width, height); }
    void setTitle(const QString& title) override { m_window.setWindowTitle(title); }
    bool load(const QString& path) override { return m_window.loadFile(path); }
    bool show() override
    {
        m_window.show();
        m_window.raise();
        m_window.activateWindow();
        return true;
    }
    void close() override { m_window.close(); }

private:
    PreviewWindow m_window;
};

PreviewModules::Factory& factory()
{
    static PreviewModules::Factory made;
    return made;
}

// One module object per process, as the client makes and frees it.
struct Holder {
    bool exists = false;
    std::unique_ptr<IPreviewModule> module;
    int left = 0, top = 0, width = 0, height = 0;
};

Holder& holder()
{
    static Holder held;
    return held;
}

}

namespace PreviewModules {

std::unique_ptr<IPreviewModule> create()
{
    if (factory())
        return factory()();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<WindowModule>();
}

void setFactory(Factory made) { factory() = std::move(made); }

}

myPreview::myPreview(QObject* parent) : QObject(parent)
{
    createModule();
}

myPreview::~myPreview()
{
    releaseModule();
}

void myPreview::setWindowRect(int left, int top, int width, int height)
{
    Holder& held = holder();
    held.left = left;
    held.top = top;
    held.width = width;
    held.height = height;
}

bool myPreview::hasModule() const
{
    return holder().exists && holder().module;
}

void myPreview::createModule()
{
    Holder& held = holder();
    if (held.exists)
        return;
    held.exists = true;
    held.module = PreviewModules::create();
    if (held.module)
        placeWindow();
    else
        held.exists = false;
}

void myPreview::placeWindow()
{
    Holder& held = holder();
    if (!held.exists || !held.module)
        return;
    const int x = qMax(held.left + held.width - 750, held.left + 50);
    const int y = qMax(held.top + held.height - 400, held.top + 50);
    held.module->place(qint16(x), qint16(y), 750, 400);
}

bool myPreview::showFile(const QString& path)
{
    createModule();
    Holder& held = holder();
    if (!held.exists || !held.module) {
        QFile::remove(path);
        return false;
    }
    held.module->setTitle(tr("Preview of ") + QFileInfo(path).fileName());
    held.module->load(path);
    held.module->show();
    QFile::remove(path);
    return true;
}

void myPreview::releaseModule()
{
    Holder& held = holder();
    if (!held.exists)
        return;
    if (held.module) {
        held.module->close();
        held.module.reset();
    }
    held.exists = false;
}
