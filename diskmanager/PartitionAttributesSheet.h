#pragma once

// The page that sets the volume label and the active mark of a partition
// (and would set its drive letter): the only page of the change-attributes
// operation and the last of the create operation. It fills the label,
// letter and set-active jobs of the options and marks for use only those
// whose value it changed. What this system cannot do stays visible,
// disabled, with a tool tip saying why; a label the volume's file system
// cannot keep is refused with the reason.

#include "FeatureSheet.h"

#include <QSemaphore>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace DiskManager {

class Options;

class PartitionAttributesSheet : public FeatureSheet {
    Q_OBJECT
public:
    PartitionAttributesSheet(Options& options, quint16 attributes, QWidget* parent = nullptr,
                             const QString& name = QString());

    QString key() const override { return QStringLiteral("part-attr"); }
    QString title() const override;
    QString description() const override;
    QIcon icon() const override;
    QString helpKey() const override { return QStringLiteral("disk-init"); }
    void updateControls(FeatureSheet* changed) override;
    quint32 completeStatus(QString& message) override;
    void readOptions() override;
    void writeOptions() override;
    void setupSheet() override;
    PropertyItem* fillProperties(PropertyItem* root) override;
    void saveXml(SettingsXmlElement element, bool flush) override;

    // The options' disk has an MBR table, the only kind with an active mark.
    bool isMbrDisk() const;
    // Why drive letters cannot be given here.
    static QString noLettersReason();

private:
    void buildForm();
    // The partition carries the active mark now (false for one still to be made).
    bool partitionIsActive() const;
    // The set-active job's use flag as the shown values give it.
    bool setActiveWanted() const;
    // The FileSystemKind the label goes to: the drive's, or while creating
    // the one the format page chose (0 when nothing is formatted).
    int labelFileSystem() const;
    // Why the label cannot be set; empty when it can.
    QString labelUnsupported() const;
    void refreshLabelBox();
    // The label differs from what the page read: it is to be written.
    bool labelChanged() const;

    Options* m_options;
    QSemaphore m_guard{1};
    // What the label job held when the page read it: a label is written only
    // when the shown text differs.
    QString m_readLabel;

    QLabel* label_3 = nullptr;
    QLineEdit* txtVolumeLabel = nullptr;
    QRadioButton* rbDriveLetterNotAssign = nullptr;
    QRadioButton* rbDriveLetterAssign = nullptr;
    QComboBox* cboDriveLetter = nullptr;
    QCheckBox* chkSetActive = nullptr;
};

}
