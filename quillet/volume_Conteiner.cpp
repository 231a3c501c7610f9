/*
 * Shows volumes as tiles in a grid and reports focus, double clicks and menu requests on them.
 * Tiles are reused: addVolume fills the first free record in m_tiles, and clearVolumes hides the
 * tiles and drops the volume pointers without deleting either. The tiles share their slots, and
 * where the tile matters the slot finds its record through sender().
 */
#include "volume_Conteiner.h"

#include "volume_RWidget.h"

#include "platform/FileServices.h"

#include "Kernel/CDevice.h"
#include "Kernel/CVolume.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/Thread_ScanVolume.h"

#include <QLabel>
#include <QProgressBar>

namespace {

constexpr int kMadeTiles = 30;
constexpr int kColumnWidth = 300;
constexpr int kRowHeight = 80;

const char* const kWhite = "QFrame {background-color: #ffffff;}";
const char* const kFocused = "QFrame {background-color: #b1e9fc;}";

QString iconOf(CVolume* volume)
{
    // The cast also gives null when the device is of another class, so such volumes get the USB
    // icon along with the devices that are not fixed. Only volumes on fixed devices are checked
    // for being the system drive.
    auto* device = dynamic_cast<CDevice*>(volume->GetDevice());
    if (!device || device->GetDeviceType() != DeviceKindFixed)
        return QStringLiteral(":/Quillet_S/Resources/data_USB48.png");
    return isSystemDrive(volume) ? QStringLiteral(":/Quillet_S/Resources/data_forbidden.png")
                                 : QStringLiteral(":/Quillet_S/Resources/data32.png");
}

// The share of the volume in use; a free space above the size counts as all free.
int usedPercent(quint64 total, quint64 free)
{
    // A volume of size zero shows as full, which also keeps the division below from running on
    // zero.
    if (total == 0)
        return 100;
    // A total of 400 with 100 free gives 0.25 * 300 = 75. Without qMin a free space above the
    // total would wrap the unsigned subtraction to a huge number.
    return int(100.0 / double(total) * double(total - qMin(free, total)));
}

}

bool isSystemDrive(CVolume* volume)
{
    const NodesPlatform::ISystemVolumeInfo& system = NodesPlatform::systemVolumeInfo();
    const QString mount = system.mountPoint(volume);
    // A volume without a mount point is not the system drive, even if the system's own mount point
    // came back empty too.
    return !mount.isEmpty() && mount == system.systemMountPoint();
}

volume_Conteiner::volume_Conteiner(QWidget* parent) : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("volume_Conteiner"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("volume_Conteiner"));
    setStyleSheet(QLatin1String(kWhite));
    // These positions are provisional: layoutTiles moves all tiles at the next resize event.
    for (int i = 0; i < kMadeTiles; ++i)
        makeTile(10 + i * kRowHeight);
}

void volume_Conteiner::makeTile(int y)
{
    auto* tile = new volume_RWidget(this);
    tile->move(10, y);
    m_tiles.append({tile, nullptr, false, false});
    connect(tile, &volume_RWidget::checkFocus, this, &volume_Conteiner::volumeHasFocus);
    connect(tile, &volume_RWidget::dbClicked, this, &volume_Conteiner::dbClicked);
    connect(tile, &volume_RWidget::needContMenu, this, &volume_Conteiner::needContMenu);
}

int volume_Conteiner::indexOf(QObject* tile) const
{
    for (int i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].tile == tile)
            return i;
    return -1;
}

QList<CVolume*> volume_Conteiner::volumes() const
{
    QList<CVolume*> shown;
    for (const VolumeTile& record : m_tiles)
        if (record.used)
            shown << record.volume;
    return shown;
}

void volume_Conteiner::clearVolumes()
{
    for (VolumeTile& record : m_tiles) {
        record.volume = nullptr;
        record.used = false;
        record.focused = false;
        record.tile->hide();
    }
    resetTileStyles();
    setMinimumHeight(100);
    // Sent last, so that a receiver already finds volumes() empty.
    emit vol_list_clear();
}

void volume_Conteiner::resetTileStyles()
{
    for (const VolumeTile& record : m_tiles)
        record.tile->setStyleSheet(QLatin1String(kWhite));
}

void volume_Conteiner::addVolume(CVolume* volume)
{
    if (!volume)
        return;
    // Records are freed all together and filled from the front, so the used ones form a run
    // without gaps, in the order of the calls.
    int i = 0;
    while (i < m_tiles.size() && m_tiles[i].used)
        ++i;
    if (i == m_tiles.size()) {
        // makeTile appends, so m_tiles[i] exists from here on. With 30 tiles made in advance this
        // first happens for the 31st volume, at i = 30.
        makeTile(10 + i * kRowHeight);
        // A new tile starts out like the others, behind the ones shown.
        m_tiles[i].tile->setStyleSheet(QLatin1String(kWhite));
        m_tiles[i].tile->hide();
    }
    // Taken only after makeTile, because appending may move the records and would leave an earlier
    // reference dangling.
    VolumeTile& record = m_tiles[i];
    record.used = true;
    record.focused = false;
    record.volume = volume;

    volume_RWidget* tile = record.tile;
    const quint64 total = volume->GetTotalSize();
    const quint64 free = volume->GetFreeSpace();
    tile->nameLabel()->setText(volume->GetDisplayName());
    if (Thread_ScanVolume::ReadsFileSystem(volume)) {
        tile->freeLabel()->setText(tr("%1 free of %2").arg(FormatSize(free), FormatSize(total)));
        tile->usedBar()->setValue(usedPercent(total, free));
        tile->usedBar()->show();
        tile->setToolTip(QString());
    } else {
        // No file system to tell used from free space, and none for QuickScan.
        tile->freeLabel()->setText(tr("Unknown file system"));
        tile->usedBar()->hide();
        tile->setToolTip(tr("QuickScan is not offered: it does not read the file system of this volume. "
                            "The search by signatures reads the volume's %1 sector by sector.")
                             .arg(FormatSize(total)));
    }
    // The tile appears where the last layout put it; the minimum height takes it into account when
    // layoutTiles next runs.
    tile->show();
    tile->iconLabel()->setPixmap(QPixmap(iconOf(volume)));
}

void volume_Conteiner::layoutTiles()
{
    const int panelWidth = width();
    int row = 0;
    int x = 0;
    int y = 4;
    int lastRow = 0;
    // At a width of 700 the second tile fits, as 300 + 300 is below 700, and the third wraps, as
    // 600 + 300 is not. At exactly 600 there is one column.
    for (const VolumeTile& record : m_tiles) {
        // A row holds at least one tile: a panel a little narrower than a
        // column would otherwise leave its first row empty and push the last
        // tile of the default window below its fold.
        if (x > 0 && x + kColumnWidth >= panelWidth) {
            ++row;
            x = 0;
            y += kRowHeight;
        }
        record.tile->move(x + 4, y);
        // Hidden tiles are placed as well but do not add height. isHidden() is asked rather than
        // isVisible(), which is also false while a parent is not shown.
        if (row > lastRow && !record.tile->isHidden())
            lastRow = row;
        x += kColumnWidth;
    }
    setMinimumHeight(lastRow * kRowHeight + 100);
}

void volume_Conteiner::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutTiles();
}

void volume_Conteiner::volumeHasFocus()
{
    const int i = indexOf(sender());
    if (i < 0 || m_tiles[i].focused)
        return;
    // Sent before the new tile is marked, so a receiver that clears the focus in response does not
    // undo the marking. The tile that already has the focus returns above and sends nothing.
    emit needClearFocus();
    resetTileStyles();
    m_tiles[i].tile->setStyleSheet(QLatin1String(kFocused));
    for (int j = 0; j < m_tiles.size(); ++j)
        m_tiles[j].focused = j == i;
    emit vol_has_focus();
}

void volume_Conteiner::dbClicked()
{
    // An unknown sender gives -1, which qMax turns into record 0; that one exists because the
    // constructor makes the first tiles.
    const int i = qMax(0, indexOf(sender()));
    emit dblClicked(i, quint64(reinterpret_cast<quintptr>(m_tiles[i].volume)));
}

void volume_Conteiner::needContMenu()
{
    emit vContNeedContMenu();
}
