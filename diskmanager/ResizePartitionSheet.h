#pragma once

// The option page of the resize operation: the partition's volume on the
// resizer bar, and three ways to pick its new size (the largest, the
// smallest, or one typed in sectors or mebibytes or dragged on the bar). The
// page keeps the size in whole sectors; the field only shows it.

#include "FeatureSheet.h"

#include <QSemaphore>

class NodePartition;
class PartitionResizerCtrl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class UInt64Validator;

namespace DiskManager {

class Options;
class ResizePartiton;

class ResizePartitionSheet : public FeatureSheet {
    Q_OBJECT
public:
    // Limits closer than this to the volume's size give no room.
    static constexpr quint64 MinimumRoom = 2048;

    ResizePartitionSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                         const QString& name = QString());

    QString key() const override { return QStringLiteral("resize"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;
    void resetDefaults() override;

    // The rooms from the writer's limits; the constructor takes them from the
    // partition, and sets the bar's the same way.
    void setLimits(quint64 original, quint64 smallest, quint64 largest);

    // Sectors in the field's unit, rounded down: sectors, or mebibytes of
    // sectors of sectorSize bytes (saturating).
    static quint64 toDisplay(quint64 sectors, quint32 sectorSize, bool inSectors);
    // A typed whole number of the field's unit in sectors, rounded down.
    static quint64 fromDisplay(quint64 value, quint32 sectorSize, bool inSectors);
    // "12,345 sectors", or the byte size with the bytes in brackets.
    QString sizeText(quint64 sectors) const;

    NodePartition* partition() const { return m_partition; }
    quint64 originalSize() const { return m_original; }
    quint64 newSize() const { return m_newSize; }
    quint64 minimumSize() const { return m_original - m_shrinkRoom; }
    quint64 maximumSize() const { return m_original + m_extendRoom; }
    quint32 sectorSize() const { return m_sectorSize; }

public slots:
    void applyResizeMode();
    void onSizeChanged(qulonglong size);
    void onSizeDragged();

private:
    void buildForm();
    bool inSectors() const;
    void showSize(quint64 sectors);
    void onSizeTyped(const QString& text);
    void onEditingFinished();
    void onUnitChanged();
    void updateValidator();

    Options* m_options;
    ResizePartiton* m_job;
    NodePartition* m_partition = nullptr;
    UInt64Validator* m_validator = nullptr;
    quint64 m_original = 0;
    quint64 m_newSize = 0;
    quint64 m_shrinkRoom = 0;
    quint64 m_extendRoom = 0;
    quint32 m_sectorSize = 512;
    // Why the partition's limits could not be read; empty when they were.
    QString m_queryError;
    QSemaphore m_guard{1};

    PartitionResizerCtrl* widgetPartitionResize = nullptr;
    QRadioButton* rbResizeMax = nullptr;
    QLabel* lblUpsizeMax = nullptr;
    QRadioButton* rbResizeMin = nullptr;
    QLabel* lblDownsizeMin = nullptr;
    QRadioButton* rbResizeCustom = nullptr;
    QLabel* lblCustomSize = nullptr;
    QLineEdit* txtSize = nullptr;
    QLabel* lblMeasure = nullptr;
    QCheckBox* chkUseSectors = nullptr;
};

}
