#pragma once

// Helpers that several parts of the shell share.

#include <QRect>
#include <QString>
#include <QVector>

class CVolume;
class QWidget;
class cStorage;

// The folder the user picks in the dialog "Select New Path", with forward
// slashes; empty when the dialog is cancelled.
QString selectNewPath(QWidget* parent);

// Where a folder dialog for recovered files starts: the folder last picked
// while it still exists, else the user's home (never the working folder).
QString recoveryStartFolder();
// Asks for the folder of recovered files, starting at recoveryStartFolder(),
// and remembers the answer; empty when cancelled.
QString selectRecoveryFolder(QWidget* parent, const QString& caption);

// Opens a web address with blanks written as "%20": the desktop's handler,
// or the boot environment's browser there. What the handler answers is not
// looked at.
void openLink(const QString& link);

// A device's display name cut before its bracketed part, with the last blank
// left taken out: "Disk 1 (model)" gives "Disk1".
QString shortDeviceName(cStorage* storage);
QString shortDeviceName(const QString& displayName);

// The name a recovered item gets in folder: its name made safe as one
// component, and when folder holds anything of that name, "name(00001).ext"
// with the first free number. No folder: the safe name.
QString recoveredItemName(const QString& folder, const QString& name);

// Where a window kept at wanted goes on the screens as they are now (their
// available areas, the primary first): on the screen it overlaps most, moved
// and cut so that all of it lies there. A window on no screen any more goes
// to the primary one at the default place; an empty size takes fallbackSize.
QRect windowPlaceOnScreens(const QRect& wanted, const QVector<QRect>& screens, const QPoint& fallbackPos,
                           const QSize& fallbackSize);

// The volume's drive letter ("A" to "Z"), or its mount number in decimal when
// it has none.
QString driveLetterText(CVolume* volume);
QString driveLetterText(int driveLetter);
