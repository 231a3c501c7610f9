#pragma once

// The resize job: moves the end of an NTFS volume and of its partition
// together. The first sector never moves and no cluster is moved.

#include "CPartMan.h"
#include "CProcess.h"

#include <functional>

class CPartition;
class CVolume;

class Thread_ResizeVolume : public CProcess {
public:
    // Null, with nothing changed, when the volume or the size is refused. A
    // size below the volume's minimum is raised to the minimum.
    static QThread* Start(CVolume* volume, quint64 newSectors);
    ~Thread_ResizeVolume() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    // Called before each step of the file-system writes with its number and
    // name, and last before a shrunk partition's entry changes; false cuts
    // the job there as a crash would (nothing after it is written, nothing is
    // written back). Tests only; null removes it.
    using PlanHook = std::function<bool(int step, const QString& what)>;
    static void SetPlanHook(PlanHook hook);

protected:
    void run() override;

private:
    Thread_ResizeVolume(cKernelRoot* root, CVolume* volume, quint64 newSectors);

    // The entry changed through the writer with the caller's writes before
    // it; keepRecord leaves its record for UndoEntryChange.
    bool ChangePartitionEntry(const QVector<CPartMan::ClientWrite>& before = {}, bool keepRecord = false);
    // Cuts the writer's records back to points, rolling back what they wrote
    // first when undo is set.
    void UndoEntryChange(int points, bool undo);
    bool ResizeFileSystem();
    void Report(const QString& text);
    void Forget();

    CPartition* m_partition = nullptr;
    CVolume* m_volume = nullptr;
    quint64 m_oldSectors = 0;
    quint64 m_newSectors = 0;
    bool m_resized = false;
    bool m_held = false;
    CPartMan* m_writer = nullptr;
    int m_entryRecord = -1;   // the kept record of the grown entry, -1 none
};
