#pragma once

// The page of the initialize-disk operation: the partitioning style of the
// new table, the bootstrap code and, for a disk that carries one volume
// without a table, the sectors to keep in one partition, chosen on the disk
// map it embeds.

#include "DiskArea.h"
#include "FeatureSheet.h"

#include <QSemaphore>

class DeviceViewCtrl;
class NodeDevice;
class QCheckBox;
class QLabel;
class QRadioButton;

namespace DiskManager {

class InitializeDisk;
class Options;

class InitializeDiskSheet : public FeatureSheet {
    Q_OBJECT
public:
    // The map's style bits of the area selector.
    static constexpr quint32 AreaBits = 0x702;
    // Sectors a one-volume disk keeps free before the area and at its end.
    static constexpr quint64 AreaStart = 1024;
    static constexpr quint64 AreaReserve = 2048;

    InitializeDiskSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                        const QString& name = QString());

    QString key() const override { return QStringLiteral("init"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override { return QStringLiteral("disk-init"); }
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;

    // The area a one-volume disk of totalSectors keeps for the selection:
    // it starts at AreaStart at the earliest, holds at most the disk less
    // AreaReserve sectors and never reaches past the disk's end.
    static DiskArea clampedArea(const DiskArea& selected, quint64 totalSectors);

    NodeDevice* device() const { return m_device; }
    // The disk carries a file system without a partition table.
    bool isOneVolume() const;

private:
    void buildForm();

    InitializeDisk* m_job;
    NodeDevice* m_device = nullptr;
    QSemaphore m_guard{1};

    DeviceViewCtrl* widgetDeviceView = nullptr;
    QLabel* label_2 = nullptr;
    QRadioButton* rbPartStyle_MBR = nullptr;
    QRadioButton* rbPartStyle_GPT = nullptr;
    QCheckBox* chkCreateBootstap = nullptr;
    QCheckBox* chkClearPrimary = nullptr;
    QCheckBox* chkUseAllSpace = nullptr;
};

}
