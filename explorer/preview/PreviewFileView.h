#pragma once

// The dockable "File Preview": a quick look at one file node of the explorer,
// as a picture, as a document a registered previewer draws, as the beginning
// of the file as text, or as its first sector in hexadecimal; a fourth page
// lists the previewers the view knows of. It follows the selection only with
// "Auto-Preview" on; the preview command always shows the file.

#include "GenericView.h"
#include "NodeCore.h"
#include "NodeSelection.h"

class ImageViewCtrl;
class NodeFile;
class ProcessTag;
class PropertyTreeCtrl;
class QComboBox;
class QStackedWidget;
class QTextBrowser;
class QTextEdit;

namespace PreviewMode {
enum : quint8 { HexView = 0x04, PropertiesView = 0x08, AutoPreview = 0x10, Default = 0x03 };
}

class PreviewFileView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PreviewFileView(QWidget* parent = nullptr);
    ~PreviewFileView() override;

    void clear() override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    Framework::ToolBarCtrl* contextToolBar() override;
    // The previewers' tree; the caller owns it.
    PropertyItem* properties() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    void updatePreview();

    quint8 mode() const { return m_mode; }
    NodeFile* currentFile() const { return m_currentFile.get(); }
    QStackedWidget* pages() const { return m_pages; }
    ImageViewCtrl* imagePage() const { return m_imagePage; }
    QTextBrowser* hexPage() const { return m_hexPage; }
    QTextEdit* textPage() const { return m_textPage; }
    PropertyTreeCtrl* propertiesPage() const { return m_propertiesPage; }
    QComboBox* textSizeBox() const { return m_textSizeBox; }
    QAction* actionDefault() const { return m_actionDefault; }
    QAction* actionHex() const { return m_actionHex; }
    QAction* actionProperties() const { return m_actionProperties; }
    QAction* actionAuto() const { return m_actionAuto; }

public slots:
    void onUpdateContent(NodeCore* node, bool forced);
    void onUpdateContent(NodeCore* node) { onUpdateContent(node, false); }
    void onVisibilityChanged(bool visible);
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes);
    void onExecutionStart(ProcessTag* tag);
    // Nodes may be replaced by a refresh: nothing of the old tree is kept.
    void onRefreshStarted(bool isFullRefresh);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Result { None, Picture, Text, Hex };

    void choosePreviewer(quint8 bits, QAction* checked);
    void setChecks(QAction* checked);
    void showFile(NodeCore* node);
    void showCaption(const QString& text, const QString& colorKey = QString());
    void setTitles(const QString& title);

    NodeGuard<NodeFile> m_currentFile;
    bool m_dockVisible = false;
    quint8 m_mode = PreviewMode::Default;
    bool m_handlerShown = false;
    QStackedWidget* m_pages;
    ImageViewCtrl* m_imagePage;
    QTextBrowser* m_hexPage;
    QTextEdit* m_textPage;
    PropertyTreeCtrl* m_propertiesPage;
    QComboBox* m_textSizeBox = nullptr;
    QAction* m_actionDefault = nullptr;
    QAction* m_actionHex = nullptr;
    QAction* m_actionProperties = nullptr;
    QAction* m_actionAuto = nullptr;
    Framework::ToolBarCtrl* m_defaultBar = nullptr;
    Framework::ToolBarCtrl* m_contextBar = nullptr;
};
