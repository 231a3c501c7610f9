/*
 * Fills combo boxes with the choices a disk or volume allows at the moment. Each filler empties
 * the combo and stores a number as item data beside the shown text. The file-system and
 * cluster-size fillers note the selected item's data before clearing, so a refill keeps the choice
 * while it is still offered; the drive-letter filler selects its first entry instead.
 */
#include "SelectionLists.h"

#include "Kernel/FileSystemRecognition.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/KernelEnums.h"
#include "platform/DriveLetters.h"

#include <QComboBox>
#include <QCoreApplication>

QMap<int, QString> freeDriveLetters()
{
    const quint32 used = Platform::driveLetters().logicalDrives();
    QMap<int, QString> letters;
    // Bit n of the mask stands for letter 'A' + n. With used = 0x0C, C and D are taken and the map
    // holds E to Z, 22 entries.
    for (int index = 2; index < 26; ++index) {
        if (!(used & (1u << index)))
            letters.insert(index, QString(QChar('A' + index)));
    }
    return letters;
}

void fillDriveLetterCombo(QComboBox* combo, int currentLetter)
{
    if (!combo)
        return;
    combo->clear();
    // Index 0 counts as "no current letter".
    const bool hasCurrent = currentLetter > 0 && currentLetter < 26;
    if (hasCurrent)
        combo->addItem(QString(QChar('A' + currentLetter)) + QLatin1Char(':'), currentLetter);
    const QMap<int, QString> letters = freeDriveLetters();
    for (auto it = letters.constBegin(); it != letters.constEnd(); ++it) {
        // The current letter is listed once, at the top.
        if (hasCurrent && it.key() == currentLetter)
            continue;
        combo->addItem(it.value() + QLatin1Char(':'), it.key());
    }
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void fillFileSystemCombo(QComboBox* combo, quint32 sectorSize, quint64 sectorCount)
{
    if (!combo)
        return;
    const QVariant remembered = combo->currentData();
    combo->clear();
    for (int kind = FsFat; kind <= FsCdfs; ++kind) {
        if (GetValidClusterSizes(kind, sectorSize, sectorCount) != 0)
            combo->addItem(GetFileSystemName(uint(kind)), kind);
    }
    const int found = remembered.isValid() ? combo->findData(remembered) : -1;
    combo->setCurrentIndex(found >= 0 ? found : (combo->count() > 0 ? 0 : -1));
}

void fillClusterSizeCombo(QComboBox* combo, int fileSystem, quint32 sectorSize, quint64 sectorCount)
{
    if (!combo)
        return;
    const QVariant remembered = combo->currentData();
    combo->clear();
    const quint32 allowed = GetValidClusterSizes(fileSystem, sectorSize, sectorCount);
    if (allowed == 0)
        return;
    // The data value 255 cannot clash with the powers 0 to 31 added below.
    combo->addItem(QCoreApplication::translate("SelectionLists", "Default"), 255);
    for (int power = 0; power < 32; ++power) {
        if (!(allowed & (1u << power)))
            continue;
        // Widened before the shift, because 512 << 23 is 4 GiB and would overflow 32 bits. With
        // 512-byte sectors, sizes up to 16384 (power 5) are shown as plain byte counts.
        const quint64 bytes = quint64(sectorSize) << power;
        combo->addItem(power <= 5 ? QString::number(bytes) : FormatSize(bytes), power);
    }
    const int found = remembered.isValid() ? combo->findData(remembered) : -1;
    combo->setCurrentIndex(found >= 0 ? found : 0);
}
