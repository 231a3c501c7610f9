#pragma once

// The page pane of the help view: a text browser that reads its pages from a
// help collection through the Qt help engine, and follows clicked links
// itself so that a link out of the collection goes to the desktop instead.

#include <QMap>
#include <QTextBrowser>
#include <QUrl>

class QHelpEngine;
class QHelpSearchEngine;
struct QHelpLink;

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpBrowser(QWidget* parent = nullptr);

    // Builds the help engine over the collection; true when it is ready. A
    // path already in use keeps its engine. A failure is announced with
    // helpNotification and kept in errorText.
    bool setHelpCollection(const QString& path);

    QHelpEngine* engine() const { return m_engine; }
    QHelpSearchEngine* searchEngine() const { return m_searchEngine; }
    QWidget* searchPane() const { return m_searchPane; }
    QString collectionFile() const { return m_collectionFile; }
    QString errorText() const { return m_errorText; }
    bool isReady() const { return m_engine && m_errorText.isEmpty(); }

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

signals:
    void helpReady();
    void helpDisposed();
    void helpNotification(const QString& message);

public slots:
    void onLinksActivated(const QMap<QString, QUrl>& links, const QString& keyword);
    void onAnchorClicked(const QUrl& url);
    void onSearch();

private:
    void onDocumentsActivated(const QList<QHelpLink>& documents, const QString& keyword);
    void selectContentsEntry(const QUrl& url);
    void fitLinkColours();

    QHelpEngine* m_engine = nullptr;
    QHelpSearchEngine* m_searchEngine = nullptr;
    QWidget* m_searchPane = nullptr;
    QString m_collectionFile;
    QString m_errorText;
};
