#pragma once

// The option page of the task that creates disk images: which disks, and for
// each its descriptor file name, description, sector range, compression and
// chunk size. One disk (single mode) or a list of every disk (batch mode),
// where one set of values can be given to all targets at once. The values
// live in the task's per-disk descriptors; the controls show the current
// disk's. It sits beside the disk map, which it embeds.

#include "FeatureSheet.h"

#include <QHash>
#include <QSemaphore>

class DeviceViewCtrl;
class NodeCore;
class NodeDevice;
class PathEditCtrl;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace DiskImages {

class Descriptor;
class OptionsCreate;

class CreateSheet : public FeatureSheet {
    Q_OBJECT
public:
    static constexpr quint32 MapStyle = 0x40714;
    static constexpr quint8 MapKinds = 0x4B;
    // The map's range selection in batch mode, with individual values.
    static constexpr quint32 MapRangeBits = 0x410;
    static constexpr quint8 MapBatchKinds = 0x0F;

    CreateSheet(OptionsCreate& options, quint16 attributes, QWidget* parent = nullptr,
                const QString& name = QString());

    QString key() const override { return QStringLiteral("create"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    SettingsXmlElement settingsElement(const SettingsXmlElement& element) const override;
    void setupSheet() override;

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;
    PropertyItem* fillProperties(PropertyItem* root) override;

    // The shown values into the descriptor; the disk it belongs to gives the
    // range and the file name when one set of values serves every target.
    void storeDescriptor(Descriptor& descriptor, NodeDevice* disk = nullptr);
    static QIcon targetIcon(const QIcon& icon, bool isTarget);

    bool isBatchMode() const { return m_batchMode; }
    bool hasSeveralDevices() const { return m_severalDevices; }
    // One set of values for all targets: batch mode with "same" checked.
    bool sameForAll() const;
    NodeDevice* diskOf(QListWidgetItem* item) const;
    QListWidgetItem* itemOf(NodeDevice* disk) const;

public slots:
    void onCurrentDeviceChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void applySameSettings(bool same);

private:
    // What the controls show, as stored into a descriptor.
    struct Values {
        QString path;
        QString description;
        bool hasRange = false;
        quint64 firstSector = 0;
        quint64 sectorCount = 0;
        quint8 compression = 0;
        quint64 chunkSize = 0;
        bool operator==(const Values& other) const;
        bool operator!=(const Values& other) const { return !(*this == other); }
    };

    void buildForm();
    void fillDeviceList();
    Values shownValues() const;
    // The disk's descriptor into the controls; what they then show counts as
    // unchanged.
    void showDescriptor(NodeDevice* disk);
    // Step of storing the current disk: only values the user changed reach
    // its descriptor, and only a changed descriptor makes it a target.
    void storeCurrent(QListWidgetItem* item);
    void storeAllTargets();
    void refreshIcon(QListWidgetItem* item);
    void toggleTarget(QListWidgetItem* item);
    void applyMapStyle(bool same);
    void selectChunkSize(quint64 size);
    QString pathFor(NodeDevice* disk, const QString& shown) const;

    OptionsCreate* m_options;
    QHash<QListWidgetItem*, NodeDevice*> m_itemNodes;
    bool m_batchMode = false;
    bool m_severalDevices = false;
    Values m_shown;
    QSemaphore m_guard{1};

    QListWidget* listDevices = nullptr;
    QWidget* widget = nullptr;
    DeviceViewCtrl* widgetDeviceView = nullptr;
    PathEditCtrl* pathDiskImage = nullptr;
    QLabel* label_11 = nullptr;
    QPlainTextEdit* txtDescription = nullptr;
    QLabel* label_12 = nullptr;
    QComboBox* cboCompression = nullptr;
    QLabel* label_13 = nullptr;
    QComboBox* cboDiskChunks = nullptr;
    QCheckBox* chkAllTheSame = nullptr;
    QGroupBox* groupMultidisk = nullptr;
    QLabel* lblMultidisk = nullptr;
    QPushButton* btnAddDisks = nullptr;
    QLabel* lblMultidiskNote = nullptr;
    QCheckBox* chkOverwrite = nullptr;
};

}
