#pragma once

// The option page that places a new partition on a disk's unallocated space:
// the area is picked on the disk map, then its start and size are typed or
// dragged inside it. Start and size stay whole sector counts throughout; the
// size is only shown in mebibytes when the user asks for them.

#include "DiskArea.h"
#include "FeatureSheet.h"
#include "NodeSelection.h"
#include "UInt64RangeValidator.h"

#include <QPointer>
#include <QSemaphore>

#include <memory>

class DeviceViewCtrl;
class INodeSource;
class NodeDevice;
class NodePartition;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace DiskManager {

class Options;
class CreatePartition;

class CreatePartitionSheet : public FeatureSheet {
    Q_OBJECT
    // The other pages of the operation read the new partition's sectors by
    // this name: they sit in a library beside this one.
    Q_PROPERTY(DiskArea newPartitionArea READ newPartitionArea)
public:
    static constexpr quint32 MapStyle = 0x62014;
    static constexpr quint8 MapKinds = 0x08;

    CreatePartitionSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                         const QString& name = QString());
    ~CreatePartitionSheet() override;

    QString key() const override { return QStringLiteral("create"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;
    PropertyItem* fillProperties(PropertyItem* root) override;

    DeviceViewCtrl* deviceView() const { return widgetDeviceView; }
    // The sectors the new partition takes: the typed values clamped into the
    // chosen area; the map's range while no area is chosen.
    DiskArea newPartitionArea() const;
    // Units of the size field per run of sectors.
    UInt64RangeValidator::Scale scale() const;
    // The smallest partition, in sectors: 8 MiB.
    quint64 smallestSize() const;
    NodePartition* area() const { return m_area; }

private:
    void buildForm();
    quint32 bytesPerSector() const;
    // Not room for more than 8 MiB in the usable part of a free area.
    bool tooSmall(const NodePartition* area) const;
    void onAreaSelected(INodeSource* source, const NodeCoreList& nodes);
    void onRangeChanged(const DiskArea& range);
    void showGeometry();
    // The size field's text in sectors; the exact count while the field still
    // shows what the page wrote into it, so a unit switch loses nothing.
    quint64 typedSize() const;

    Options* m_options;
    CreatePartition* m_job;
    NodeDevice* m_device = nullptr;
    NodePartition* m_area = nullptr;
    std::unique_ptr<UInt64RangeValidator> m_validator;
    QString m_shownSize;
    quint64 m_shownCount = 0;
    QSemaphore m_guard{1};

    DeviceViewCtrl* widgetDeviceView = nullptr;
    QGroupBox* groupGeometry = nullptr;
    QWidget* widgetPartitionType = nullptr;
    QRadioButton* rbTypePrimary = nullptr;
    QRadioButton* rbTypeExtended = nullptr;
    QLabel* lblOffset = nullptr;
    QLineEdit* txtOffset = nullptr;
    QLabel* lblSize = nullptr;
    QLineEdit* txtSize = nullptr;
    QLabel* lblMeasure = nullptr;
    QCheckBox* chkUseSectors = nullptr;
};

}
