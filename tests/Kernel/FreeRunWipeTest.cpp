// The loop the families' free-space wipes share: free units gathered into
// runs and written in pieces, only they changed; a failed piece asked about;
// progress told as the wipe's position within the job's step, and a stopped
// job ending the pass.

#include "TestJob.h"
#include "TestUtil.h"
#include "VolumeTestFakes.h"

#include "Volumes/CEntryHandle.h"
#include "Volumes/FreeRunWipe.h"

#include <QCoreApplication>

#include <algorithm>

#include <gtest/gtest.h>

using namespace VolumeFakes;

namespace {

constexpr quint32 kUnit = 512;

// A handle over the volume's sectors that keeps the writes it was given.
class RecordingHandle : public CEntryHandle {
public:
    explicit RecordingHandle(CVolume* volume, quint64 sectors) : CEntryHandle(volume, 9) { AddRun(0, sectors); }
    bool Write(quint64 offset, quint32 length, const char* buffer, int* error) override
    {
        writes.append({offset / kUnit, length / kUnit});
        return CEntryHandle::Write(offset, length, buffer, error);
    }
    QVector<QPair<quint64, quint64>> writes; // first unit, units
};

struct Wiping {
    Disk disk{256};
    TableVolume volume{disk.device, 0, 256, {}};
    RecordingHandle handle{&volume, 256};
    TestJob job{&disk.root};
    QObject context;
    QVector<ActionEvent> questions;
    QVector<int> answers{Abort};
    QByteArray before = disk.image->data;
    const QByteArray pattern = QByteArray(int(kUnit), char(0x5A));

    Wiping()
    {
        QObject::connect(&disk.root, &cRoot::kernelAction, &context, [this](ActionEvent& e) {
            questions.append(e);
            *e.answer = answers.value(questions.size() - 1, answers.last());
        });
    }
    // The units whose bytes now are the pattern's.
    QVector<quint64> PatternUnits() const
    {
        QVector<quint64> units;
        for (quint64 u = 0; u < 256; ++u)
            if (disk.image->data.mid(int(u * kUnit), int(kUnit)) == pattern)
                units.append(u);
        return units;
    }
    bool UnitUnchanged(quint64 u) const
    {
        return disk.image->data.mid(int(u * kUnit), int(kUnit)) == before.mid(int(u * kUnit), int(kUnit));
    }
};

} // namespace

// Neighbours share a write up to the piece's size; a gap, a run handed over
// whole and the end each write what is gathered. Nothing but the free units
// changes.
TEST(FreeRunWipe, GathersNeighboursIntoPiecesAndWritesOnlyFreeUnits)
{
    using Writes = QVector<QPair<quint64, quint64>>;
    struct Case {
        const char* name;
        QVector<quint64> units;          // single free units, in order
        QPair<quint64, quint64> run;     // then a run (first, count), none when count is 0
        quint32 pieceUnits;
        Writes writes;
    };
    const Case cases[] = {
        {"one run", {3, 4, 5, 6}, {0, 0}, 8, {{3, 4}}},
        {"gaps split runs", {1, 2, 4, 9, 10}, {0, 0}, 8, {{1, 2}, {4, 1}, {9, 2}}},
        {"a full piece is written at once", {0, 1, 2, 3, 4, 5, 6}, {0, 0}, 3, {{0, 3}, {3, 3}, {6, 1}}},
        {"a run joins the units before it", {10, 11}, {12, 5}, 4, {{10, 4}, {14, 3}}},
        {"a run after a gap", {10}, {20, 9}, 4, {{10, 1}, {20, 4}, {24, 4}, {28, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wiping w;
        bool ignoreAll = false;
        FreeRunWipe wipe(&w.job, &w.volume, &w.handle, w.pattern.constData(), kUnit, &ignoreAll, c.pieceUnits * kUnit);
        for (quint64 u : c.units)
            ASSERT_TRUE(wipe.Free(u));
        if (c.run.second)
            ASSERT_TRUE(wipe.FreeRun(c.run.first, c.run.second));
        ASSERT_TRUE(wipe.Flush());
        EXPECT_EQ(w.handle.writes, c.writes);
        QVector<quint64> expected = c.units;
        for (quint64 u = c.run.first; u < c.run.first + c.run.second; ++u)
            expected.append(u);
        EXPECT_EQ(w.PatternUnits(), expected);
        quint64 written = 0;
        for (quint64 u = 0; u < 256; ++u) {
            if (expected.contains(u)) {
                ++written;
            } else {
                EXPECT_TRUE(w.UnitUnchanged(u)) << u;
            }
        }
        EXPECT_EQ(wipe.Written(), written);
        EXPECT_TRUE(w.questions.isEmpty());
    }
}

// A piece that fails is asked about with its sectors: Retry writes it again,
// Ignore goes on past it, Abort ends the pass and nothing after it is
// written; with no job to ask a failure ends the pass too.
TEST(FreeRunWipe, AFailedPieceAsksTheJob)
{
    struct Case {
        const char* name;
        QVector<int> answers;
        bool withJob;
        bool passes;
        QVector<quint64> patterned;
    };
    const Case cases[] = {
        {"retried", {Retry, Ignore}, true, true, {4, 5, 6, 7, 20}},
        {"ignored", {Ignore}, true, true, {20}},
        {"aborted", {Abort}, true, false, {}},
        {"no job", {Abort}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wiping w;
        w.answers = c.answers;
        // The first write of the piece over units 4 and 5 fails.
        w.disk.image->badSectors = {4, 5};
        if (QLatin1String(c.name) == QLatin1String("retried"))
            QObject::connect(&w.disk.root, &cRoot::kernelAction, &w.context,
                             [&w](ActionEvent&) { w.disk.image->badSectors.clear(); });
        FreeRunWipe wipe(c.withJob ? &w.job : nullptr, &w.volume, &w.handle, w.pattern.constData(), kUnit, nullptr,
                         8 * kUnit);
        bool ok = wipe.FreeRun(4, 4) && wipe.Free(20) && wipe.Flush();
        EXPECT_EQ(ok, c.passes);
        EXPECT_EQ(w.PatternUnits(), c.patterned);
        if (c.withJob) {
            ASSERT_FALSE(w.questions.isEmpty());
            EXPECT_EQ(w.questions[0].code, int(SectorWriteError));
            EXPECT_EQ(w.questions[0].position, 4u);
            EXPECT_EQ(w.questions[0].count, 4);
        } else {
            EXPECT_TRUE(w.questions.isEmpty());
        }
    }
}

// Inside the job's step the job shows the step's start plus what it is
// told: the wipe tells how far it is, not how much more than last time, so
// the position climbs to the end. Once the job stops, the pass ends.
TEST(FreeRunWipe, ProgressIsThePositionAndAStoppedJobEndsThePass)
{
    Wiping w;
    constexpr quint64 kTotal = 1000;
    QVector<quint64> shown;
    QObject::connect(&w.disk.root, &cRoot::kernelProgress, &w.context, [&](const ProgressEvent& e) {
        if (e.state == Running && e.total != 0 && e.position != 0)
            shown.append(e.position);
    });
    bool stoppedEnds = false;
    TestJob job(&w.disk.root, kTotal);
    job.step = [&](quint64, quint64* advance) {
        FreeRunWipe wipe(&job, &w.volume, &w.handle, w.pattern.constData(), kUnit, nullptr);
        wipe.SetProgressStep(100);
        for (quint64 done = 1; done < kTotal; ++done)
            if (!wipe.Progress(done))
                return false;
        job.Stop(0);
        stoppedEnds = !wipe.Progress(kTotal - 1, true);
        *advance = kTotal;
        return false;
    };
    job.start();
    ASSERT_TRUE(TestUtil::WaitFor([&job] { return job.isFinished(); }));
    QCoreApplication::processEvents();
    // About one report a step, climbing to the end.
    EXPECT_GE(shown.size(), 9);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.isEmpty() ? 0 : shown.last(), 901u);
    EXPECT_TRUE(stoppedEnds);
}
