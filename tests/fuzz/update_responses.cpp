// What the update framework reads from outside: the service's answers (a
// version text, the download information, a setup program's signature
// against a key) and its own ini file with the update history and the
// service settings. The first byte chooses which; the rest is the text.
#include "update/ProductIdentity.h"
#include "update/QVarnuSettings.h"
#include "update/UpdateSignature.h"
#include "update/VarnuUpdateManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The settings file lies in a folder of the run's own.
const QString& SettingsFile()
{
    static QTemporaryDir* folder = [] {
        static int argc = 1;
        static char name[] = "fuzz_update_responses";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        return new QTemporaryDir;
    }();
    static const QString path = folder->filePath(QStringLiteral("settings.ini"));
    return path;
}

void ReadSettings(const QByteArray& text)
{
    const QString path = SettingsFile();
    QFile::remove(path + QStringLiteral(".bak"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(text);
    }
    Update::setSettingsPath(path, false);
    const int count = Update::updateHistoryCount();
    for (int i = 0; i < qMin(count, 4); ++i)
        for (int field = Update::HistoryVersion; field <= Update::HistorySetup; ++field)
            Update::readUpdateHistory(i, field);
    Update::findUpdateForRollback(Update::versionTextToNumber(Update::readUpdateHistory(0, Update::HistoryVersion)));
    const Update::ServiceSettings service = Update::readServiceSettings();
    QString why;
    Update::updateQueryUrl(service.server, QStringLiteral("26.0.2"), &why);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    SettingsFile();
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const QString text = QString::fromUtf8(rest);
    QString why;
    switch (data[0] % 4) {
    case 0: {
        // The latest-version answer, and what becomes of a version text.
        int number = -1;
        if (Update::parseVersionText(text.trimmed(), &number))
            Update::versionNumberToText(number);
        Update::versionNumberToText(Update::versionTextToNumber(text));
        break;
    }
    case 1: {
        Update::UpdateDownloadInfo info;
        if (Update::parseDownloadInfo(text, &info, &why) && (info.size <= 0 || info.fileName.isEmpty()))
            abort();
        break;
    }
    case 2: {
        // A signature, a key text up to the first line break, and the signed bytes.
        const QByteArray signature = rest.left(Update::kSignatureSize);
        const QByteArray after = rest.mid(Update::kSignatureSize);
        const int line = after.indexOf('\n');
        const QString key = QString::fromLatin1(line < 0 ? after : after.left(line));
        const QByteArray signedBytes = line < 0 ? QByteArray() : after.mid(line + 1);
        if (Update::verifySignature(signedBytes, signature, key, &why) && signature.size() != Update::kSignatureSize)
            abort();
        break;
    }
    default:
        ReadSettings(rest);
        break;
    }
    return 0;
}
