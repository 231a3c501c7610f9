#pragma once

// A volume's boot record (boot sector or superblock) beside its backup copy
// and the record the volume suggests from its own parameters, field by field
// with a validity sign. Per field the user keeps one of the three values (or
// types a new one); the combined record then either replaces the volume's
// in-memory copy, from which it remounts, or, with "Save on Disk", goes to
// both positions on the disk through the disk's writer, which refuses a
// mounted disk and keeps a restore point of every write. Each family's
// checksums are sealed by the volume before anything is written.

#include "ValueChoice.h"

#include "GenericDlg.h"
#include "GenericError.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>

class CVolume;
class NodeCore;
class NodeDrive;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class SolutionNoteCtrl;

namespace DiskManager {

class Options;

class EditBootRecordsDlg : public GenericDlg {
    Q_OBJECT
public:
    // Builds the dialog and runs it modally; the exec() result. A failure to
    // build it, or to read the records again on Reset, leaves as the error.
    static int run(Options* context, QWidget* parent);
    // Tests replace the modal run so that nothing blocks.
    using Runner = int (*)(EditBootRecordsDlg& dialog);
    static void setRunner(Runner runner);

    static constexpr int kMaxRecord = 2048;
    static constexpr quint64 kNoCopy = ~quint64(0);

    EditBootRecordsDlg(Options* context, QWidget* parent = nullptr);
    ~EditBootRecordsDlg() override;

    QString helpKey() const override { return QStringLiteral("sync-boot-records"); }
    // Not while a chosen value is one the family's checker refuses.
    bool isComplete() const override { return !m_refusedChosen; }
    void refreshContent() override;
    void applyContent() override;
    void setupContent() override;
    void reloadContent() override;
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    QSize sizeHint() const override;

    NodeDrive* drive() const { return m_drive; }
    ValueChoiceColumn* primaryColumn() const { return m_columns[0]; }
    ValueChoiceColumn* copyColumn() const { return m_columns[1]; }
    ValueChoiceColumn* suggestedColumn() const { return m_columns[2]; }
    const QList<FieldDescriptor>& fields() const { return m_fields; }
    QCheckBox* hexOffsetBox() const { return m_hexOffset; }
    QCheckBox* hexValuesBox() const { return m_hexValues; }
    QCheckBox* saveBox() const { return m_save; }
    SolutionNoteCtrl* note() const { return m_note; }
    QByteArray primaryRecord() const { return m_primary.left(m_recordSize); }
    QByteArray copyRecord() const { return m_copy.left(m_recordSize); }
    QByteArray suggestedRecord() const { return m_suggested.left(m_recordSize); }
    QByteArray resultRecord() const { return m_result.left(m_recordSize); }
    quint64 primaryOffset() const { return m_primaryOffset; }
    quint64 copyOffset() const { return m_copyOffset; }
    int recordSize() const { return m_recordSize; }
    // Save on Disk as it counts: checked and allowed for this volume.
    bool savesOnDisk() const;

public slots:
    void onDialogChanged() override;

private:
    void buildForm();
    void buildColumns();
    void fillColumn(ValueChoiceColumn* column, const QByteArray& record);
    bool equal(const ValueChoiceRow* a, const ValueChoiceRow* b) const;
    CVolume* volumeOrThrow() const;
    // The sealed extent from the record's first byte as the volume shows it;
    // throws when it cannot be read.
    QByteArray readAround(CVolume* volume) const;
    // The sealed record for one position, made from the bytes read around it.
    QByteArray sealedAt(CVolume* volume, const QByteArray& around, quint64 position) const;
    // Writes those bytes at one position of the volume through the disk's
    // writer; throws on failure.
    void writeOnDisk(CVolume* volume, const QByteArray& bytes, quint64 position, const QString& what);
    // The bytes from the record's first byte that belong to it on the disk:
    // the record, or more where its family seals it beyond the record.
    int sealedExtent() const;

    Options* m_context = nullptr;
    NodeDrive* m_drive = nullptr;
    int m_kind = 24;
    ByteOrder m_order = ByteOrder::Little;
    ValueChoiceColumn* m_columns[3] = {};
    QHash<int, QButtonGroup*> m_groups;
    QByteArray m_primary;
    QByteArray m_copy;
    QByteArray m_suggested;
    QByteArray m_result;
    quint64 m_primaryOffset = 0;
    quint64 m_copyOffset = kNoCopy;
    int m_recordSize = 0;
    QList<FieldDescriptor> m_fields;
    QWidget* m_contents = nullptr;
    QGridLayout* m_grid = nullptr;
    SolutionNoteCtrl* m_note = nullptr;
    QCheckBox* m_hexOffset = nullptr;
    QCheckBox* m_hexValues = nullptr;
    QCheckBox* m_save = nullptr;
    // The last validation found a chosen value the family refuses.
    bool m_refusedChosen = false;
    // A Reset that could not read the records again ends the dialog with it.
    std::unique_ptr<GenericError> m_failure;
};

// The command: the boot records of the selected volume (or the volume of the
// selected partition) in the dialog, the outcome in a disk-management task's
// result, which it returns (0x01 once written, 0x40 declined or canceled,
// 0x10 failed).
quint8 editBootRecords(NodeCore* selected, QWidget* parent = nullptr);

// Why the boot records of the node's volume cannot be edited; empty when
// they can.
QString bootRecordsRefusal(NodeCore* node);

}
