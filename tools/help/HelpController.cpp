#include "HelpController.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "GenericDlg.h"
#include "GenericView.h"
#include "Paths.h"
#include "SettingsXml.h"

#include <QFileInfo>

namespace {

constexpr quint32 kLogFlags = 528;
constexpr quint32 kQuietFlags = 0x8000;
const XmlAttribute<quint16> HelpSourceKey{QStringLiteral("src"), 8};

// "topic|anchor": the part before the first bar and the part after it, up to a second bar.
void splitKey(const QString& key, QString& topic, QString& anchor)
{
    const QStringList parts = key.split(QLatin1Char('|'));
    topic = parts.value(0);
    anchor = parts.value(1);
}

QString sourceName(quint16 source)
{
    switch (source) {
    case 1: return HelpController::tr("PDF Document");
    case 4: return HelpController::tr("Web Help");
    case 8: return HelpController::tr("Context Help");
    default: return HelpController::tr("None");
    }
}

QString pageName(const QString& topic)
{
    return topic.isEmpty() ? QStringLiteral("get-started") : topic;
}

}

HelpController::HelpController(const QString& folder)
{
    const QString base = folder.isEmpty() ? Framework::Application::applicationFolder() : folder;
    const auto helpFile = [&](const char* suffix) {
        return normalizePath(base + QLatin1Char('/') + ApplicationIdentity::helpName + QLatin1String(suffix));
    };
    m_pdfFile = helpFile(".pdf");
    if (QFileInfo(m_pdfFile).isFile()) {
        ApplicationLog::log(tr("Application help document file '%1' selected").arg(m_pdfFile), 16, kLogFlags);
        setFlag(quint32(HelpSource::Pdf), true);
    } else {
        ApplicationLog::log(tr("Application help document file (PDF) '%1' is missing").arg(m_pdfFile), 2, kLogFlags);
        m_pdfFile.clear();
    }
    m_helpCollectionFile = helpFile(".qhc");
    if (QFileInfo(m_helpCollectionFile).isFile()) {
        ApplicationLog::log(tr("Application context help file '%1' selected").arg(m_helpCollectionFile), 16,
                            kLogFlags);
        setFlag(quint32(HelpSource::Context), true);
    } else {
        ApplicationLog::log(tr("Application context help file '%1' is missing").arg(m_helpCollectionFile), 2,
                            kLogFlags);
        m_helpCollectionFile.clear();
    }
    if (Framework::Application* app = Framework::Application::instance()) {
        connect(app, &Framework::Application::onlineStateChanged, this, &HelpController::onOnlineStateChanged);
        connect(app, &Framework::Application::settingsChanged, this, &HelpController::onSettingsChanged);
    }
}

QString HelpController::collectionNamespace()
{
    return QStringLiteral("corvid.%1").arg(ApplicationIdentity::helpName.toLower());
}

QUrl HelpController::collectionPage(const QString& topic, const QString& anchor)
{
    QString address = QStringLiteral("%1://%2/%3/").arg(QStringLiteral("qthelp"), collectionNamespace(),
                                                          QStringLiteral("doc"));
    address += pageName(topic) + QStringLiteral(".htm");
    if (!anchor.isEmpty())
        address += QLatin1Char('#') + anchor;
    return QUrl(address, QUrl::TolerantMode);
}

void HelpController::onOnlineStateChanged(bool isOnline)
{
    setFlag(quint32(HelpSource::Web), isOnline && !ApplicationIdentity::manualPage.isEmpty());
    if (isOnline)
        ApplicationLog::log(tr("On-line help support is %1").arg(tr("available")), 16, kLogFlags);
    else
        ApplicationLog::log(tr("On-line help support is %1").arg(tr("not available")), 2, kLogFlags);
}

void HelpController::onSettingsChanged()
{
    SettingsXml* settings = SettingsXml::instance();
    const quint16 source = settings ? settings->root()
                                          .child(QStringLiteral("general"))
                                          .child(QStringLiteral("help"))
                                          .readUInt16(HelpSourceKey)
                                    : HelpSourceKey.defaultValue;
    if (source == m_defaultSource)
        return;
    m_defaultSource = source;
    ApplicationLog::log(tr("Default help source is set as '%1'").arg(sourceName(source)), 1, kLogFlags);
}

void HelpController::viewContextChanged(const QString& topic)
{
    m_contextKey = topic;
    showHelp(topic, true);
}

void HelpController::onContextChanged(const Framework::GenericView* view)
{
    if (view)
        viewContextChanged(view->helpTopic());
}

void HelpController::onContextChanged(const GenericDlg* dlg)
{
    if (dlg)
        showHelp(dlg->helpKey(), true);
}

void HelpController::showHelp(const QString& key, bool isContext)
{
    ApplicationLog::log(QStringLiteral("Show Help request for key: %1").arg(key.isEmpty() ? QStringLiteral("default") : key),
                        0, kQuietFlags);
    if (value() == 0)
        return;
    QString topic;
    QString anchor;
    splitKey(key, topic, anchor);
    if (topic.isEmpty() && !m_contextKey.isEmpty())
        splitKey(m_contextKey, topic, anchor);

    quint16 source = m_defaultSource;
    if (!testAny(source)) {
        for (HelpSource candidate : {HelpSource::Pdf, HelpSource::Web, HelpSource::Context}) {
            if (testAny(quint32(candidate))) {
                source = quint16(candidate);
                break;
            }
        }
    }
    // Context changes only move the help view.
    if (isContext && source != quint16(HelpSource::Context))
        return;
    ApplicationLog::log(QStringLiteral("Help page: %1[anchor: %2] from source: %3")
                            .arg(topic.isEmpty() ? QStringLiteral("default") : topic,
                                 anchor.isEmpty() ? QStringLiteral("none") : anchor, QString::number(source)),
                        0, kQuietFlags);

    if (source == quint16(HelpSource::Pdf) && testAny(source)) {
        // The manual has no pages to address: it opens whole.
        openExternal(m_pdfFile);
    } else if (source == quint16(HelpSource::Web) && testAny(source)) {
        QString address = ApplicationIdentity::manualPage;
        if (!address.endsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += pageName(topic) + QStringLiteral(".html");
        if (!anchor.isEmpty())
            address += QLatin1Char('#') + anchor;
        openExternal(address);
    } else if (source == quint16(HelpSource::Context) && testAny(source)) {
        emit qtHelpRequest(m_helpCollectionFile, collectionPage(topic, anchor), isContext);
    }
}
