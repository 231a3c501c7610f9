/*
 * Expands and normalises configured paths and hands addresses to the desktop. Macro expansion ends
 * in normalizePath, so both give native separators and mark folders with a trailing one.
 * openExternal picks its route by environment and turns a failure code into a log line instead of
 * reporting it to the caller.
 */
#include "Paths.h"

#include "ApplicationLog.h"
#include "Application.h"
#include "platform/FrameworkPlatform.h"

#include <QDir>
#include <QFileInfo>

QString moduleFolder()
{
    return Platform::programPaths().programFolder();
}

QString normalizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString generic = QDir::fromNativeSeparators(path);
    // cleanPath drops a trailing slash except on a root, so the folder mark is read from the
    // uncleaned text. On Windows "C:/a/../b/" is cleaned to "C:/b" and comes back as "C:\b\".
    QString cleaned = QDir::cleanPath(generic);
    // Only a folder gets a trailing separator: one the text marks as such or one
    // that exists. Device nodes and names without a suffix stay as they are.
    const bool markedFolder = generic.endsWith(QLatin1Char('/'));
    if (!cleaned.endsWith(QLatin1Char('/')) && (markedFolder || QFileInfo(cleaned).isDir()))
        cleaned += QLatin1Char('/');
    return QDir::toNativeSeparators(cleaned);
}

QString expandPathMacros(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("%TEMP%"), QDir::tempPath());
    result.replace(QLatin1String("%USER%"), QDir::homePath());
    result.replace(QLatin1String("%CURRENT%"), QDir::currentPath());
    // A slash that already follows the macro gives a double one here, which normalizePath
    // collapses. "%APP%" cannot match inside "%APPDATA%", since its closing percent sign is part
    // of the search.
    result.replace(QLatin1String("%APP%"), moduleFolder() + QLatin1Char('/'));
    // The data folder is looked up only when the text asks for it.
    if (result.contains(QLatin1String("%APPDATA%")))
        result.replace(QLatin1String("%APPDATA%"), Platform::programPaths().dataFolder() + QLatin1Char('/'));
    return normalizePath(result);
}

void makeParentPath(const QString& filePath)
{
    const QDir folder = QFileInfo(filePath).absoluteDir();
    if (!folder.exists())
        QDir().mkpath(folder.absolutePath());
}

// Finds the lowest set bit: mask 0xC has bits 2 and 3 set and gives 'C'. One of the low 26 bits
// must be set for the result to be a letter.
QChar driveLetterFromMask(quint32 mask)
{
    int bit = 0;
    while (bit < 26 && !(mask & (1u << bit)))
        ++bit;
    return QChar(char('A' + bit));
}

QString shellFailureText(int code)
{
    switch (code) {
    case 0: return QObject::tr("The operating system is out of memory or resources");
    case 2: return QObject::tr("The specified file was not found");
    case 3: return QObject::tr("The specified path was not found");
    case 5: return QObject::tr("The operating system denied access to the specified file");
    case 8: return QObject::tr("There was not enough memory to complete the operation");
    case 11: return QObject::tr("The.exe file is invalid(non - Win32.exe or error in.exe image)");
    case 26: return QObject::tr("A sharing violation occurred");
    case 27: return QObject::tr("The file name association is incomplete or invalid");
    case 28: return QObject::tr("The DDE transaction could not be completed because the request timed out");
    case 29: return QObject::tr("The DDE transaction failed");
    case 30: return QObject::tr("The DDE transaction could not be completed because other DDE transactions were being processed");
    case 31: return QObject::tr("There is no application associated with the given file name extension. This error will also be returned if you attempt to print a file that is not printable");
    default: return QObject::tr("Unknown error");
    }
}

void openExternal(const QString& address, bool select)
{
    ApplicationLog::log(QObject::tr("Opening default explorer for address: '%1'").arg(address), 0x1, 0x240);
    const bool isWeb = address.startsWith(QLatin1String("http"));
    auto& opener = Platform::externalOpener();
    // This route ignores select and logs no failure.
    if (Framework::Application::isBootEnvironment()) {
        // The boot disk's own viewers; the address travels as one argument.
        opener.startDetached(isWeb ? QStringLiteral("../Browser/palemoon.exe") : QStringLiteral("explorer.exe"),
                             {address});
        return;
    }
    QString target = address;
    if (!isWeb && select)
        target = QFileInfo(QDir::fromNativeSeparators(address)).absolutePath();
    const int code = opener.openAddress(target);
    // Codes from 32 up count as success. The message names the address as given, even when its
    // folder was what was opened.
    if (code < 32)
        ApplicationLog::log(QObject::tr("Unable to handle '%1' - %2").arg(address, shellFailureText(code)), 0x4, 0x220);
}
