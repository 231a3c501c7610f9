#pragma once

// The help collection in a window of its own: contents, index and search on
// the left, the page on the right, navigation and a View menu on top. It
// comes up at the page of a help request, and while it is open and follows
// the context it moves to the page of the view or dialog in front.

#include "GenericView.h"

#include <QUrl>

class HelpBrowser;
class QAction;
class QSplitter;
class QStatusBar;
class QTabWidget;

class HelpView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit HelpView(QWidget* host, const QString& name = QStringLiteral("help"));

    QString viewTitle() const override;
    void viewClosing(int& answer) override;
    Framework::ToolBarCtrl* controlToolBar() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    HelpBrowser* browser() const { return m_browser; }
    QTabWidget* tabs() const { return m_tabs; }
    QString homeUrl() const { return m_homeUrl; }
    QAction* showContentsAction() const { return m_showContents; }
    QAction* showIndexAction() const { return m_showIndex; }
    QAction* showSearchAction() const { return m_showSearch; }
    QAction* followContextAction() const { return m_followContext; }
    QString statusText() const;

    // Where the window goes when no place was saved: the right part of the
    // available screen area.
    static QRect defaultPlace(const QRect& available);

public slots:
    void onQtHelpRequest(const QString& pfne, const QUrl& source, bool isContext);
    void onToggleContents(bool checked);
    void onToggleIndex(bool checked);
    void onToggleSearch(bool checked);
    void onHelpReady();
    void onHelpDisposed();
    void onHelpNotification(const QString& message);
    // Gives the view a new parent (the host when null), keeping its visibility:
    // a closing dialog hands it back so that it does not go with the dialog.
    void reparentTo(QWidget* widget);

private:
    void toggleTab(QWidget* page, int position, const QString& title, bool checked);
    void updateTabsVisibility();
    void showError(const QString& text);

    QStatusBar* m_statusBar = nullptr;
    QTabWidget* m_tabs = nullptr;
    QSplitter* m_splitter = nullptr;
    HelpBrowser* m_browser = nullptr;
    QWidget* m_host = nullptr;
    QString m_homeUrl;
    QAction* m_showContents = nullptr;
    QAction* m_showIndex = nullptr;
    QAction* m_showSearch = nullptr;
    QAction* m_followContext = nullptr;
    QAction* m_backward = nullptr;
    QAction* m_forward = nullptr;
    bool m_barFilled = false;
};
