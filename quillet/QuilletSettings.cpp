/*
 * Finds, reads and writes the window settings, with the shell state at the other end of both
 * transfers. The settings folder must be stored in that state before a load or a save, as the path
 * is built from it at each call. Both directions put the file through the same two checks before
 * QSettings opens it.
 */
#include "QuilletSettings.h"
#include "UserTemplates.h"

#include "ShellLog.h"
#include "ShellState.h"

#include "Kernel/KernelPlatform.h"
#include "update/QVarnuSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kFileName = QStringLiteral("quillet.ini");

QString settingsPath()
{
    return shell().settingsFolder + kFileName;
}

QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

const char* statusText(QSettings::Status status)
{
    return status == QSettings::FormatError ? "the file is not in ini form" : "the file cannot be written";
}

}

QString settingsFolderFor(const QString& programFolder)
{
    if (!programFolder.isEmpty() && QFileInfo::exists(withSeparator(programFolder) + kFileName))
        return withSeparator(programFolder);
    // With a configuration folder of "/home/u/.config" the result is "/home/u/.config/quillet/",
    // ready for a file name to be appended.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return withSeparator(QDir(config).filePath(QStringLiteral("quillet")));
}

void loadSettings()
{
    ShellState& state = shell();
    // Defaults go in before the checks, so each early return below leaves a complete state, and a
    // key missing from the file falls back to the value already there.
    state.windowSize = QSize(kDefaultWindowWidth, kDefaultWindowHeight);
    state.windowPos = QPoint(kDefaultWindowX, kDefaultWindowY);
    state.columnWidthsText = defaultColumnWidthsText();

    // What is not a file there (a named pipe would hold the start) leaves
    // the defaults, and is never written.
    QString what;
    if (!Platform::IsPlainFile(settingsPath(), &what)) {
        shellLog(QStringLiteral("The window settings were not read: %1.").arg(what));
        return;
    }
    // A file QSettings cannot read safely is kept aside; the defaults stay.
    QString kept;
    const bool usable = Update::setAsideUnsafeIniFile(settingsPath(), &kept);
    if (!kept.isEmpty())
        shellLog(kept);
    if (!usable)
        return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    state.columnWidthsText = settings.value(QStringLiteral("simpleModeColumnW"), state.columnWidthsText).toString();
    state.windowPos = settings.value(QStringLiteral("pos"), state.windowPos).toPoint();
    state.windowSize = settings.value(QStringLiteral("size"), state.windowSize).toSize();
    restoreUserTemplatesPath(settings.value(QStringLiteral("fileTemplates")).toString());
}

bool saveSettings()
{
    const ShellState& state = shell();
    const QString path = settingsPath();
    QString what;
    if (!Platform::IsPlainFile(path, &what)) {
        shellLog(QStringLiteral("The window settings were not saved: %1.").arg(what));
        return false;
    }
    QSettings::Status status;
    // QSettings reads what the file holds before it writes.
    if (!Update::setAsideUnsafeIniFile(path))
        return false;
    {
        QSettings settings(path, QSettings::IniFormat);
        // Keys of an earlier save are dropped first. Without this the template path would stay in
        // the file after it had become empty, since an empty path is not written below.
        settings.clear();
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("pos"), state.windowPos);
        settings.setValue(QStringLiteral("size"), state.windowSize);
        settings.setValue(QStringLiteral("simpleModeColumnW"), state.columnWidthsText);
        if (!userTemplatesPath().isEmpty())
            settings.setValue(QStringLiteral("fileTemplates"), userTemplatesPath());
        // The write is forced here so that its outcome can be read; left to the destructor, a
        // failure would come after the status had been taken.
        settings.sync();
        status = settings.status();
    }
    if (status == QSettings::NoError)
        return true;
    shellLog(QStringLiteral("The window settings were not saved to %1: %2.")
                 .arg(QDir::toNativeSeparators(path), QLatin1String(statusText(status))));
    return false;
}
