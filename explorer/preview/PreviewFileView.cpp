#include "PreviewFileView.h"

#include "GenericError.h"
#include "ImageViewCtrl.h"
#include "NodeFile.h"
#include "PreviewContent.h"
#include "PreviewHandlerHost.h"
#include "PropertyTreeCtrl.h"
#include "Themes.h"
#include "ToolBarCtrl.h"
#include "Application.h"
#include "FileTypeRegistry.h"
#include "IProcessingKernel.h"
#include "tasks/ProcessTag.h"

#include <QComboBox>
#include <QDockWidget>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>

namespace {

constexpr quint16 kBarAttributes = 0x00BD;
constexpr quint32 kContextMenuFlags = 0x4002;

QString upper(const QString& text) { return text.toUpper(); }

QColor themeColor(const QString& key)
{
    return ThemePalette::current().color(key);
}

}

PreviewFileView::PreviewFileView(QWidget* parent)
    : GenericView(QStringLiteral("file-preview"), parent, 0x11),
      m_pages(new QStackedWidget(this)),
      m_imagePage(new ImageViewCtrl(m_pages)),
      m_hexPage(new QTextBrowser(m_pages)),
      m_textPage(new QTextEdit(m_pages)),
      m_propertiesPage(new PropertyTreeCtrl(m_pages))
{
    setWindowIcon(QIcon(QStringLiteral(":/tools/picture")));
    setWindowTitle(tr("File Preview"));
    m_imagePage->setContextMenuPolicy(Qt::NoContextMenu);
    m_imagePage->setCaption(upper(tr("select a file to preview")), themeColor(QStringLiteral("text/disabled")));
    m_hexPage->setLineWrapMode(QTextEdit::NoWrap);
    m_hexPage->setTextInteractionFlags(Qt::NoTextInteraction);
    m_hexPage->setAutoFormatting(QTextEdit::AutoNone);
    m_textPage->setLineWrapMode(QTextEdit::NoWrap);
    m_textPage->setReadOnly(true);
    m_propertiesPage->setPropertyRoot(properties());
    for (QWidget* page : {static_cast<QWidget*>(m_imagePage), static_cast<QWidget*>(m_hexPage),
                          static_cast<QWidget*>(m_textPage), static_cast<QWidget*>(m_propertiesPage)})
        m_pages->addWidget(page);
    setCentralWidget(m_pages);
    m_pages->setCurrentWidget(m_imagePage);
    addToolBar(Qt::TopToolBarArea, defaultToolBar());
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, contextToolBar());
    if (Framework::Application* app = Framework::Application::instance()) {
        if (Framework::IProcessingKernel* kernel = app->processingKernel())
            connect(kernel, &Framework::IProcessingKernel::executionStart, this, &PreviewFileView::onExecutionStart);
    }
    load();
}

PreviewFileView::~PreviewFileView()
{
    clear();
}

Framework::ToolBarCtrl* PreviewFileView::defaultToolBar()
{
    if (m_defaultBar)
        return m_defaultBar;
    m_defaultBar = createToolBar(QStringLiteral("default"), tr("Default Toolbar"), kBarAttributes);
    auto* view = new QAction(QIcon(QStringLiteral(":/tools/tree")), tr("View "), this);
    auto* menu = new QMenu(this);
    m_actionDefault = menu->addAction(tr("Default previewer"));
    m_actionDefault->setToolTip(tr("Use most suited previewer for selected file"));
    m_actionHex = menu->addAction(tr("View in HEX"));
    m_actionHex->setToolTip(tr("Preview first sector of selected file in hexadecimal mode"));
    menu->addSeparator();
    m_actionProperties = menu->addAction(tr("Properties"));
    m_actionProperties->setToolTip(tr("Show file previewer properties"));
    menu->setToolTipsVisible(true);
    for (QAction* action : {m_actionDefault, m_actionHex, m_actionProperties})
        action->setCheckable(true);
    view->setMenu(menu);
    m_defaultBar->addAction(view);
    if (auto* button = qobject_cast<QToolButton*>(m_defaultBar->widgetForAction(view))) {
        button->setText(tr("View "));
        button->setPopupMode(QToolButton::InstantPopup);
    }
    connect(m_actionDefault, &QAction::triggered, this, [this] { choosePreviewer(0, m_actionDefault); });
    connect(m_actionHex, &QAction::triggered, this, [this] { choosePreviewer(PreviewMode::HexView, m_actionHex); });
    connect(m_actionProperties, &QAction::triggered, this,
            [this] { choosePreviewer(PreviewMode::PropertiesView, m_actionProperties); });

    m_defaultBar->addWidget(new QLabel(tr("Text size"), m_defaultBar));
    m_textSizeBox = new QComboBox(m_defaultBar);
    for (int points = 6; points <= 10; ++points)
        m_textSizeBox->addItem(tr("%1pt").arg(points), points);
    m_defaultBar->addWidget(m_textSizeBox);
    connect(m_textSizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            m_hexPage->setFont(QFont(QStringLiteral("Courier New"), m_textSizeBox->itemData(index).toInt()));
    });
    m_textSizeBox->setCurrentIndex(2);

    m_actionAuto = new QAction(QIcon(QStringLiteral(":/tools/autopicture")), tr("Auto-Preview"), this);
    m_actionAuto->setToolTip(tr("Auto-preview selected files [Default]"));
    m_actionAuto->setCheckable(true);
    m_defaultBar->addAction(m_actionAuto);
    connect(m_actionAuto, &QAction::toggled, this, [this](bool on) {
        m_mode = on ? quint8(m_mode | PreviewMode::AutoPreview) : quint8(m_mode & ~PreviewMode::AutoPreview);
        updatePreview();
        save();
    });
    return m_defaultBar;
}

Framework::ToolBarCtrl* PreviewFileView::contextToolBar()
{
    if (!m_contextBar)
        m_contextBar = createToolBar(QStringLiteral("context"), tr("Selected Items Toolbar"), kBarAttributes);
    return m_contextBar;
}

void PreviewFileView::choosePreviewer(quint8 bits, QAction* checked)
{
    m_mode = quint8((m_mode & 0xF0) | bits);
    updatePreview();
    setChecks(checked);
    save();
}

void PreviewFileView::setChecks(QAction* checked)
{
    for (QAction* action : {m_actionDefault, m_actionHex, m_actionProperties}) {
        if (action)
            action->setChecked(action == checked);
    }
}

void PreviewFileView::showCaption(const QString& text, const QString& colorKey)
{
    m_imagePage->setCaption(upper(text), colorKey.isEmpty() ? m_imagePage->captionColor() : themeColor(colorKey));
}

void PreviewFileView::setTitles(const QString& title)
{
    setWindowTitle(title);
    if (auto* dock = qobject_cast<QDockWidget*>(parentWidget()))
        dock->setWindowTitle(title);
}

void PreviewFileView::updatePreview()
{
    if (!guard().tryAcquire())
        return;
    NodeFile* file = m_currentFile.get();
    Result result = Result::None;
    const bool hexOnly = m_mode & PreviewMode::HexView;
    if (file && !hexOnly) {
        try {
            const QPixmap picture = file->previewPixmap();
            if (!picture.isNull()) {
                m_imagePage->setPicture(new QPixmap(picture));
                showCaption(tr("File Preview"), QStringLiteral("text/disabled"));
                result = Result::Picture;
            }
        } catch (const GenericError& error) {
            m_imagePage->setPicture(nullptr);
            showCaption(error.text(), QStringLiteral("text/critical"));
            error.report(true);
        }
    }
    if (file && !hexOnly && result == Result::None) {
        const QString key = file->extensionKey(true);
        IPreviewHandlerHost& handlers = PreviewHandlers::host();
        // Only a type with a previewer is worth the copy a deleted file needs.
        if (handlers.hasHandler(key)) {
            try {
                const QString path = file->testAny(+NodeAttr::Deleted) ? file->temporaryCopy() : file->text(31);
                if (handlers.show(path, key, m_imagePage)) {
                    m_handlerShown = true;
                    result = Result::Picture;
                }
            } catch (const GenericError& error) {
                m_imagePage->setPicture(nullptr);
                showCaption(error.text(), QStringLiteral("text/critical"));
                error.report(true);
            }
        }
        if (result == Result::None && key != QLatin1String("!empty") &&
            PreviewContent::isTextName(QStringLiteral("file") + key)) {
            try {
                m_textPage->setPlainText(file->previewText(4096));
                result = Result::Text;
            } catch (const GenericError& error) {
                error.report(true);
            }
        }
    }
    if (file && result == Result::None) {
        try {
            m_hexPage->setHtml(tr("<b>Preview First sector:</b><br />") + file->previewHex(0));
            result = Result::Hex;
        } catch (const GenericError& error) {
            m_hexPage->setHtml(tr("<b>First sector:</b><br />") + error.text().toHtmlEscaped());
        }
    }
    if (result == Result::None) {
        showCaption(tr("No valid preview available"));
        result = Result::Picture;
    }
    if (m_mode & PreviewMode::PropertiesView)
        m_pages->setCurrentWidget(m_propertiesPage);
    else if (hexOnly || result == Result::Hex)
        m_pages->setCurrentWidget(m_hexPage);
    else if (result == Result::Picture)
        m_pages->setCurrentWidget(m_imagePage);
    else
        m_pages->setCurrentWidget(m_textPage);
    if (m_textSizeBox)
        m_textSizeBox->setEnabled(m_mode & 0x06);
    const QString previewer = (m_mode & PreviewMode::PropertiesView) ? tr("Properties")
                              : hexOnly                              ? tr("Hex")
                                                                     : tr("Default");
    setTitles(tr("%1File Preview, %2%3")
                  .arg(file ? file->text(2) + QStringLiteral(" - ") : QString(), previewer,
                       (m_mode & PreviewMode::AutoPreview) ? tr(", Auto") : QString()));
    contextToolBar()->setNodeAction(file, kContextMenuFlags);
    guard().release();
}

void PreviewFileView::clear()
{
    setTitles(tr("File Preview"));
    m_currentFile = NodeGuard<NodeFile>();
    m_imagePage->setPicture(nullptr);
    showCaption(tr("select a file to preview"));
    m_pages->setCurrentWidget(m_imagePage);
    m_hexPage->clear();
    m_textPage->clear();
    if (m_handlerShown) {
        PreviewHandlers::host().release();
        m_handlerShown = false;
    }
}

void PreviewFileView::showFile(NodeCore* node)
{
    clear();
    m_currentFile = NodeGuard<NodeFile>(dynamic_cast<NodeFile*>(node));
}

void PreviewFileView::onSelectionChanged(INodeSource*, NodeCoreList nodes)
{
    if (nodes.isEmpty())
        return;
    NodeCore* first = nodes.first();
    if (!guard().available() || first == m_currentFile.get() || !(m_mode & PreviewMode::AutoPreview) || !m_dockVisible)
        return;
    showFile(first);
    updatePreview();
}

void PreviewFileView::onUpdateContent(NodeCore* node, bool forced)
{
    if (!guard().available())
        return;
    if (!forced && (node == m_currentFile.get() || !(m_mode & PreviewMode::AutoPreview) || !m_dockVisible))
        return;
    showFile(node);
    if (forced) {
        if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) {
            dock->show();
            dock->raise();
        }
    }
    updatePreview();
}

void PreviewFileView::onVisibilityChanged(bool visible)
{
    m_dockVisible = visible;
    updatePreview();
}

void PreviewFileView::onExecutionStart(ProcessTag* tag)
{
    NodeFile* file = m_currentFile.get();
    NodeCore* target = tag ? tag->target() : nullptr;
    if (!file || !target)
        return;
    NodeCore* disk = target->deviceNode();
    if (disk && file->isDescendantOf(disk))
        clear();
}

void PreviewFileView::onRefreshStarted(bool)
{
    if (m_currentFile.get())
        clear();
}

void PreviewFileView::resizeEvent(QResizeEvent* event)
{
    GenericView::resizeEvent(event);
    if (m_handlerShown)
        PreviewHandlers::host().resize(m_imagePage);
}

PropertyItem* PreviewFileView::properties()
{
    auto* root = new PropertyItem(tr("Preview handlers (sources)"));
    PropertyItem* installed = root->addGroup(tr("List of installed preview handlers"));
    installed->addItem(tr("No preview handlers are registered on this system"), QString());
    installed->value = tr("Total %1 handlers").arg(0);
    PropertyItem* extensions = root->addGroup(tr("List of HKEY_CLASSES_ROOT extensions, associated with handlers"));
    extensions->value = tr("Total %1 extensions;").arg(0);
    PropertyItem* images = root->addGroup(tr("Application supported image types"));
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    FileTypeRegistry* registry = FileTypeRegistry::instance();
    for (const QByteArray& format : formats) {
        const QString extension = QLatin1Char('.') + QString::fromLatin1(format);
        const QString name = registry ? registry->typeName(extension) : QString();
        images->addItem(name.isEmpty() ? tr("Unknown type") : name, extension);
    }
    images->value = tr("Total %1 extensions;").arg(formats.size());
    return root;
}

void PreviewFileView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    GenericView::saveXml(element, false);
    const SettingsXmlElement node = element.child(objectName());
    node.writeAttribute(QStringLiteral("mode"), quint32(m_mode));
    const QFont font = m_hexPage->font();
    const SettingsXmlElement fontNode = node.child(QStringLiteral("font"));
    fontNode.writeAttribute(QStringLiteral("family"), font.family());
    fontNode.writeAttribute(QStringLiteral("size"), font.pointSize());
    if (saveDocument)
        element.save();
}

void PreviewFileView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    quint8 mode = PreviewMode::Default;
    QString family = QStringLiteral("Courier New");
    int size = 8;
    if (element.hasChild(objectName())) {
        const SettingsXmlElement node = element.child(objectName());
        mode = quint8(node.readUInt({QStringLiteral("mode"), quint32(PreviewMode::Default)}));
        if (node.hasChild(QStringLiteral("font"))) {
            const SettingsXmlElement fontNode = node.child(QStringLiteral("font"));
            family = fontNode.readString({QStringLiteral("family"), family});
            size = int(fontNode.readUInt({QStringLiteral("size"), quint32(size)}));
        }
    }
    m_mode = mode;
    m_hexPage->setFont(QFont(family, size > 0 ? size : 8));
    defaultToolBar();
    setChecks((m_mode & PreviewMode::HexView)          ? m_actionHex
              : (m_mode & PreviewMode::PropertiesView) ? m_actionProperties
                                                       : m_actionDefault);
    // The guard is held while loading, so this neither rebuilds nor saves.
    m_actionAuto->setChecked(m_mode & PreviewMode::AutoPreview);
}
