#include "HelpBrowser.h"

#include "Paths.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPalette>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// What the cached copy was made from: each original's name, size and time.
QByteArray stampOf(const QFileInfoList& originals)
{
    QByteArray stamp;
    for (const QFileInfo& file : originals)
        stamp += QStringLiteral("%1 %2 %3\n")
                     .arg(file.absoluteFilePath())
                     .arg(file.size())
                     .arg(file.lastModified().toMSecsSinceEpoch())
                     .toUtf8();
    return stamp;
}

// The help engine writes into its collection and keeps the search index in
// a hidden folder beside it. Both belong in the user's cache, not in the
// program's folder, which need not be writable: the engine opens a copy of
// the collection and its pages in <cache>/<program>/help/<folder key>, made
// again when the program's files change; the key keeps the copies of two
// installations apart. Where no copy can be made, the original.
QString cachedCollection(const QString& path)
{
    const QFileInfo collection(path);
    const QString name = collection.completeBaseName();
    const QFileInfo pages(collection.dir().filePath(name + QStringLiteral(".qch")));
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (name.isEmpty() || !pages.isFile() || cacheRoot.isEmpty())
        return path;
    const QByteArray folderKey = QCryptographicHash::hash(collection.absolutePath().toUtf8(), QCryptographicHash::Sha1)
                                     .toHex()
                                     .left(16);
    const QDir cache(QDir(cacheRoot).filePath(name.toLower() + QStringLiteral("/help/") + QLatin1String(folderKey)));
    if (!QDir().mkpath(cache.path()))
        return path;
    const QFileInfoList originals{collection, pages};
    const QByteArray stamp = stampOf(originals);
    const QString stampPath = cache.filePath(QStringLiteral("source.stamp"));
    QFile kept(stampPath);
    const bool fresh = kept.open(QIODevice::ReadOnly) && kept.readAll() == stamp
                       && QFileInfo(cache.filePath(collection.fileName())).isFile()
                       && QFileInfo(cache.filePath(pages.fileName())).isFile();
    kept.close();
    if (!fresh) {
        // The index of other pages would answer searches with stale hits.
        QFile::remove(stampPath);
        QDir(cache.filePath(QLatin1Char('.') + name)).removeRecursively();
        for (const QFileInfo& file : originals) {
            const QString target = cache.filePath(file.fileName());
            QFile::remove(target);
            if (!QFile::copy(file.absoluteFilePath(), target))
                return path;
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
        QSaveFile written(stampPath);
        if (!written.open(QIODevice::WriteOnly) || written.write(stamp) != stamp.size() || !written.commit())
            return path;
    }
    return cache.filePath(collection.fileName());
}

}

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("browser"));
    // Links are followed here: one that leaves the collection goes to the desktop.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void HelpBrowser::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        fitLinkColours();
}

void HelpBrowser::showEvent(QShowEvent* event)
{
    fitLinkColours();
    QTextBrowser::showEvent(event);
}

void HelpBrowser::fitLinkColours()
{
    // Pages colour their links from the application's palette, which a dark
    // theme's style sheet leaves at Qt's dark blue: unreadable on its page.
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    const QString links = dark ? QStringLiteral("a { color: #8ab4f8; }") : QStringLiteral("a { color: #1a55b0; }");
    if (document()->defaultStyleSheet() == links)
        return;
    document()->setDefaultStyleSheet(links);
    if (!source().isEmpty())
        reload();
}

bool HelpBrowser::setHelpCollection(const QString& path)
{
    if (path == m_collectionFile && m_engine)
        return m_errorText.isEmpty();
    m_collectionFile = path;
    m_errorText.clear();
    // The engine would make an empty collection where none is; a missing file is said as such.
    if (!QFileInfo(path).isFile()) {
        m_engine = nullptr;
        m_searchEngine = nullptr;
        m_errorText = tr("The help file '%1' is missing.").arg(QDir::toNativeSeparators(path));
        emit helpNotification(tr("Error: %1").arg(m_errorText));
        return false;
    }
    // Engines of an earlier collection stay until the browser goes: their
    // widgets may still sit in the view's tabs.
    m_engine = new QHelpEngine(cachedCollection(path), this);
    m_searchEngine = m_engine->searchEngine();
    if (!m_engine->setupData() || m_engine->registeredDocumentations().isEmpty()) {
        m_errorText = m_engine->error().isEmpty()
                          ? tr("The help file '%1' holds no help pages.").arg(QDir::toNativeSeparators(path))
                          : tr("The help file '%1' cannot be read: %2")
                                .arg(QDir::toNativeSeparators(path), m_engine->error());
        emit helpNotification(tr("Error: %1").arg(m_errorText));
        return false;
    }

    QHelpContentWidget* contents = m_engine->contentWidget();
    connect(contents, &QHelpContentWidget::linkActivated, this, [this](const QUrl& url) { setSource(url); });
    QHelpIndexWidget* index = m_engine->indexWidget();
    connect(index, &QHelpIndexWidget::documentActivated, this,
            [this](const QHelpLink& document, const QString&) { setSource(document.url); });
    connect(index, &QHelpIndexWidget::documentsActivated, this, &HelpBrowser::onDocumentsActivated);
    connect(this, &QTextBrowser::sourceChanged, this, &HelpBrowser::selectContentsEntry);
    // The contents are read in the background: the page shown first is marked once they are there.
    connect(m_engine->contentModel(), &QHelpContentModel::contentsCreated, this,
            [this] { selectContentsEntry(source()); });
    connect(m_searchEngine->resultWidget(), &QHelpSearchResultWidget::requestShowLink, this,
            [this](const QUrl& url) { setSource(url); });
    connect(m_searchEngine->queryWidget(), &QHelpSearchQueryWidget::search, this, &HelpBrowser::onSearch);

    m_searchPane = new QWidget(this);
    m_searchPane->setObjectName(QStringLiteral("searchPane"));
    auto* layout = new QVBoxLayout(m_searchPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_searchEngine->queryWidget());
    layout->addWidget(m_searchEngine->resultWidget(), 1);
    m_searchPane->hide();
    emit helpReady();
    return true;
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name)
{
    if (m_engine && name.scheme() == QLatin1String("qthelp"))
        return m_engine->fileData(name);
    return QTextBrowser::loadResource(type, name);
}

void HelpBrowser::selectContentsEntry(const QUrl& url)
{
    if (!m_engine)
        return;
    QHelpContentWidget* contents = m_engine->contentWidget();
    QUrl page = url;
    page.setFragment(QString());
    const QModelIndex entry = contents->indexOf(page);
    if (entry.isValid())
        contents->setCurrentIndex(entry);
}

void HelpBrowser::onAnchorClicked(const QUrl& url)
{
    // A link between the pages is written relative to the page it is on.
    const QUrl target = url.isRelative() ? source().resolved(url) : url;
    const QString scheme = target.scheme();
    if (scheme == QLatin1String("qthelp") || scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
        setSource(target);
    else
        openExternal(target.toString());
}

void HelpBrowser::onLinksActivated(const QMap<QString, QUrl>& links, const QString& keyword)
{
    if (!links.isEmpty())
        setSource(links.first());
}

void HelpBrowser::onDocumentsActivated(const QList<QHelpLink>& documents, const QString& keyword)
{
    QMap<QString, QUrl> links;
    for (const QHelpLink& document : documents)
        links.insert(document.title, document.url);
    onLinksActivated(links, keyword);
}

void HelpBrowser::onSearch()
{
    if (m_searchEngine)
        m_searchEngine->search(m_searchEngine->queryWidget()->searchInput());
}
