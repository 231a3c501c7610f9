#pragma once

// The option page of formatting: file system, allocation unit, volume label
// and quick format. It is the only page of the format operation and the
// optional second page of creating a partition, where it formats what the
// create page defines. Both lists are built for the size of the partition
// being formatted, so that every file system offered has a unit to offer.

#include "DiskArea.h"
#include "FeatureSheet.h"

#include <QPointer>
#include <QSemaphore>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace DiskManager {

class Options;
class FormatVolume;

class FormatPartitionSheet : public FeatureSheet {
    Q_OBJECT
public:
    // The property by which the create page of the same task gives the
    // sectors of the new partition (a DiskArea).
    static constexpr const char* NewPartitionProperty = "newPartitionArea";

    FormatPartitionSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                         const QString& name = QString());

    QString key() const override { return QStringLiteral("format"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QGroupBox* groupBox() const override;
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    PropertyItem* fillProperties(PropertyItem* root) override;

    // The sectors to be formatted, which both lists are built for.
    DiskArea area() const { return m_area; }
    // Part of creating a partition rather than formatting one.
    bool isCreateOperation() const;
    // The FileSystemKind the page formats with; 0 when it will not format
    // (switched off, disabled or its group unchecked) or nothing is chosen.
    int plannedFileSystem();

private:
    void buildForm();
    quint64 targetSectors() const;
    // Both lists for the current area; the choices stay where still offered.
    void refillLists();
    void refillUnits();

    Options* m_options;
    FormatVolume* m_job;
    DiskArea m_area;
    // The create page, once it has reported a change.
    QPointer<FeatureSheet> m_createPage;
    // The job's file system, taken when the list could not offer it yet.
    QVariant m_wantedKind;
    QSemaphore m_guard{1};

    QGroupBox* groupDefault = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* lblLabel = nullptr;
    QLineEdit* txtVolumeLabel = nullptr;
    QLabel* label = nullptr;
    QComboBox* cboFileSystem = nullptr;
    QLabel* label_3 = nullptr;
    QComboBox* cboAllocUnit = nullptr;
    QCheckBox* chkQuickFormat = nullptr;
};

}
