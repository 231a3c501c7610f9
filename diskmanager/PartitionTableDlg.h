#pragma once

// The master boot record of a disk as labelled fields: the start of the boot
// code, the disk signature, the reserved word, the four partition entries
// with their CHS and LBA fields and the 55AA signature. Edits stay in the
// editors until Apply or OK; then, after a confirmation, the whole first
// sector goes back to the disk through the disk's partition-table writer,
// which keeps a restore point and reads the disk again.

#include "ValueChoice.h"

#include "GenericDlg.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>

class NodeCore;
class NodeDevice;
class QCheckBox;
class QGridLayout;

namespace DiskManager {

class Options;

class PartitionTableDlg : public GenericDlg {
    Q_OBJECT
public:
    // Runs the dialog modally over the context's disk; its exec() result.
    static int run(Options* context, QWidget* parent);
    // Tests replace the modal run so that nothing blocks.
    using Runner = int (*)(PartitionTableDlg& dialog);
    static void setRunner(Runner runner);

    PartitionTableDlg(Options* context, QWidget* parent = nullptr);

    QString helpKey() const override { return QStringLiteral("part-table"); }
    // Nothing may be written before the first sector was read.
    bool isComplete() const override { return m_read; }
    void refreshContent() override;
    void applyContent() override;
    void setupContent() override;
    void reloadContent() override { refreshContent(); }
    // Reset reads the disk again.
    void onPageSelected(bool) override { reloadContent(); }
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    QSize sizeHint() const override;

    static constexpr int kEntryOffsets[4] = {446, 462, 478, 494};

    // The rows of entry 0-3 in the order of the entry fields.
    const QList<ValueChoiceRow*>& entryRows(int entry) const { return m_entryRows[entry]; }
    ValueChoiceRow* topRow(int offset) const { return m_topRows.value(offset); }
    QCheckBox* hexOffsetBox() const { return m_hexOffset; }
    NodeDevice* device() const { return m_device; }
    // The first sector as read, and as it will be written (one logical sector).
    const QByteArray& sector() const { return m_sector; }
    const QByteArray& resultSector() const { return m_result; }

public slots:
    void onDialogChanged() override;

private:
    void buildForm();
    void loadRows();
    Options* m_context = nullptr;
    NodeDevice* m_device = nullptr;
    QList<ValueChoiceRow*> m_entryRows[4];
    QMap<int, ValueChoiceRow*> m_topRows;
    QByteArray m_sector;
    QByteArray m_result;
    bool m_read = false;
    QCheckBox* m_hexOffset = nullptr;
    QGridLayout* m_gridA = nullptr;
    QGridLayout* m_gridB = nullptr;
    QGridLayout* m_gridC = nullptr;
};

// The command: the MBR of the selected node's disk in the dialog, the
// outcome in a disk-management task's result, which it returns (0x01 once
// written, 0x40 declined or canceled, 0x10 failed).
quint8 editPartitionTable(NodeCore* selected, QWidget* parent = nullptr);

}
