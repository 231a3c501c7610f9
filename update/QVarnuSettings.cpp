#include "QVarnuSettings.h"

#include "ProductIdentity.h"

#include "Kernel/KernelPlatform.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace Update {

namespace {

const char* const kHistoryKeys[] = {"Update%1_Version", "Update%1_Title", "Update%1_Date", "Update%1_Notes",
                                    "Update%1_Setup"};

constexpr int kRollbackSearchLimit = 100;

// What is not a file there (a named pipe would hold the start) is neither
// read nor written: the settings keep their defaults.
QString usableSettingsPath()
{
    const QString path = settingsFilePath();
    QString why;
    if (Platform::IsPlainFile(path, &why))
        return path;
    qWarning("Update settings not used: %s", qPrintable(why));
    return QString();
}

QString historyKey(int index, int field)
{
    return QString::fromLatin1(kHistoryKeys[field]).arg(index);
}

bool validField(int field)
{
    return field >= HistoryVersion && field <= HistorySetup;
}

// The first entry whose Version is the text, else the first empty one.
int entryFor(const QString& versionText, bool orFirstEmpty)
{
    for (int i = 0;; ++i) {
        const QString version = readUpdateHistory(i, HistoryVersion);
        if (version.isEmpty())
            return orFirstEmpty ? i : -1;
        if (version == versionText)
            return i;
    }
}

}

namespace {

// The settings file when it is a plain file without encoded values.
QString openablePath()
{
    const QString path = usableSettingsPath();
    return path.isEmpty() || setAsideUnsafeIniFile(path) ? path : QString();
}

// Whether the text holds a value QSettings would decode as "@Variant(...)";
// "@@" is how it writes a text that begins with "@".
bool holdsEncodedVariant(const QByteArray& bytes)
{
    static const QByteArray marker("@Variant(");
    for (int at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1))
        if (at == 0 || bytes.at(at - 1) != '@')
            return true;
    return false;
}

}

bool setAsideUnsafeIniFile(const QString& path, QString* log)
{
    // What is not a plain file the caller refuses on its own; it is never opened here.
    QFile file(path);
    if (!Platform::IsPlainFile(path) || !file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = file.readAll();
    file.close();
    if (!holdsEncodedVariant(bytes))
        return true;
    const QString backup = path + QStringLiteral(".bak");
    QFile::remove(backup);
    if (!QFile::rename(path, backup)) {
        if (log)
            *log = QObject::tr("%1 holds encoded values no program here writes, and cannot be moved aside: it is not "
                               "read")
                       .arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (log)
        *log = QObject::tr("%1 holds encoded values no program here writes: it is kept as %2 and not read")
                   .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(backup));
    return true;
}

QVarnuSettings::QVarnuSettings(const QString& group)
    : QSettings(openablePath(), QSettings::IniFormat)
{
    setIniCodec("UTF-8");
    beginGroup(group);
}

QVarnuSettings::~QVarnuSettings()
{
    endGroup();
}

QString settingText(const QVarnuSettings& settings, const QString& key)
{
    return settings.value(key).toString();
}

QString readUpdateHistory(int index, int field)
{
    if (!validField(field))
        return QString();
    QVarnuSettings settings(QStringLiteral("Updates"));
    return settingText(settings, historyKey(index, field));
}

void writeUpdateHistory(int index, int field, const QString& text)
{
    if (!validField(field))
        return;
    QVarnuSettings settings(QStringLiteral("Updates"));
    settings.setValue(historyKey(index, field), text);
}

int updateHistoryCount()
{
    int n = 0;
    while (!readUpdateHistory(n, HistoryVersion).isEmpty())
        ++n;
    return n;
}

int recordUpdateDownload(const QString& versionText, const QString& setupPath, const QString& title,
                         const QString& notes)
{
    const int entry = entryFor(versionText, true);
    writeUpdateHistory(entry, HistoryVersion, versionText);
    writeUpdateHistory(entry, HistoryDate, QLocale::system().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy")));
    writeUpdateHistory(entry, HistorySetup, setupPath);
    writeUpdateHistory(entry, HistoryTitle, title);
    writeUpdateHistory(entry, HistoryNotes, notes);
    return entry;
}

int recordUpdateStatus(const QString& versionText, const QString& status)
{
    // Written just before by recordUpdateDownload; missing only when that write failed.
    const int entry = entryFor(versionText, false);
    if (entry >= 0)
        writeUpdateHistory(entry, HistoryTitle, status);
    return entry;
}

int findUpdateForRollback(int versionNumber)
{
    for (int i = 0; i < kRollbackSearchLimit; ++i) {
        if (versionTextToNumber(readUpdateHistory(i, HistoryVersion)) == versionNumber)
            return i;
    }
    return -1;
}

ServiceSettings readServiceSettings()
{
    ServiceSettings result;
    QVarnuSettings settings(QStringLiteral("Service"));
    result.server = settings.value(QStringLiteral("Server"), result.server).toString().trimmed();
    result.publicKey = settings.value(QStringLiteral("PublicKey"), result.publicKey).toString().trimmed();
    result.downloadCode = settings.value(QStringLiteral("DownloadCode"), result.downloadCode).toString().trimmed();
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("TimeoutSeconds"), result.timeoutSeconds).toInt(&ok);
    if (ok && seconds > 0 && seconds <= 3600)
        result.timeoutSeconds = seconds;
    return result;
}

}
