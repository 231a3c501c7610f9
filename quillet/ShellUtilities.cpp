#include "ShellUtilities.h"

#include "ShellDialogs.h"
#include "ShellState.h"

#include "platform/FrameworkPlatform.h"

#include "Kernel/CVolume.h"
#include "Kernel/Thread_RecoverEntries.h"
#include "Kernel/cStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString selectNewPath(QWidget* parent)
{
    return selectRecoveryFolder(parent, QCoreApplication::translate("selectNewPath", "Select New Path"));
}

QString recoveryStartFolder()
{
    const QString last = shell().lastRecoveryFolder;
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

QString selectRecoveryFolder(QWidget* parent, const QString& caption)
{
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (shell().bootEnvironment)
        options |= QFileDialog::DontUseNativeDialog;
    const QString folder = shellDialogs().existingFolder(parent, caption, recoveryStartFolder(), options);
    if (!folder.isEmpty())
        shell().lastRecoveryFolder = folder;
    return folder;
}

void openLink(const QString& link)
{
    QString address = link;
    address.replace(QLatin1Char(' '), QLatin1String("%20"));
    // The boot environment has no default browser, only its own.
    if (shell().bootEnvironment)
        Platform::externalOpener().startDetached(bootBrowserPath(), {address});
    else
        Platform::externalOpener().openAddress(address);
}

QString shortDeviceName(cStorage* storage)
{
    return storage ? shortDeviceName(storage->GetDisplayName()) : QString();
}

QString shortDeviceName(const QString& displayName)
{
    QString name = displayName;
    const int bracket = name.indexOf(QLatin1Char('('));
    // The character before the bracket goes too; a bracket first leaves nothing.
    if (bracket >= 0)
        name.truncate(qMax(0, bracket - 1));
    const int blank = name.lastIndexOf(QLatin1Char(' '));
    if (blank >= 0)
        name.remove(blank, 1);
    return name;
}

QString driveLetterText(CVolume* volume)
{
    return volume ? driveLetterText(volume->GetDriveLetter()) : QString();
}

QString driveLetterText(int driveLetter)
{
    if (driveLetter >= 0 && driveLetter < 26)
        return QString(QLatin1Char(char('A' + driveLetter)));
    // The top bit marks a mount number in the lower 31 bits.
    return QString::number(quint32(driveLetter) & 0x7FFFFFFFu);
}

QString recoveredItemName(const QString& folder, const QString& name)
{
    const QString safe = SanitizeFileName(name);
    if (folder.isEmpty())
        return safe;
    const QDir dir(folder);
    // A dangling link takes its name too.
    const auto taken = [&dir](const QString& candidate) {
        const QFileInfo info(dir.filePath(candidate));
        return info.exists() || info.isSymLink();
    };
    if (!taken(safe))
        return safe;
    const int dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? safe.mid(dot) : QString();
    const QString base = safe.left(safe.size() - extension.size());
    for (int number = 1;; ++number) {
        // Made safe as the job makes the answer safe, so that the name
        // proposed is the name written (a long one is cut the same way).
        const QString numbered = SanitizeFileName(QCoreApplication::translate("Quillet_S", "%1(%2)%3")
                                                      .arg(base)
                                                      .arg(number, 5, 10, QLatin1Char('0'))
                                                      .arg(extension));
        if (!taken(numbered))
            return numbered;
    }
}

QRect windowPlaceOnScreens(const QRect& wanted, const QVector<QRect>& screens, const QPoint& fallbackPos,
                           const QSize& fallbackSize)
{
    QRect place(wanted.topLeft(), wanted.size().isEmpty() ? fallbackSize : wanted.size());
    if (screens.isEmpty())
        return place;
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(place);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best < 0) {
        best = 0;
        place.moveTopLeft(screens[0].topLeft() + fallbackPos);
    }
    const QRect& screen = screens[best];
    place.setSize(place.size().boundedTo(screen.size()));
    place.moveLeft(qBound(screen.left(), place.left(), screen.right() - place.width() + 1));
    place.moveTop(qBound(screen.top(), place.top(), screen.bottom() - place.height() + 1));
    return place;
}
