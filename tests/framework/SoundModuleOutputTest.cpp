/*
 * Runs Platform::SoundModuleOutput with resolvers made up by the tests, then loads the built sound
 * module from disk with Platform::loadSoundModule. RecordingModule writes what it is asked to do
 * into a ModuleRecord owned by the test, and GatedModule holds the resolver on a semaphore, so a
 * test picks the moment at which loading ends. A typical test asks for sounds, waits for the
 * resolver's call counter, opens the gate and reads the record. The record has no lock: it relies
 * on the module being called on the thread that runs the test.
 */
#include "TestUtil.h"
#include "platform/ProcessInfoFake.h"
#include "platform/SoundModuleOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What a module was asked to do, and on which thread.
struct ModuleRecord {
    QStringList played;
    // Grows in step with played, so entry i is the thread that played path i.
    QList<QThread*> threads;
    // -1 means finish was never called; otherwise it is the limit passed to the last call.
    int finishedWithin = -1;
    bool deleted = false;
};

// Keeps a bare pointer that even the destructor writes through, so the record has to outlive the
// module.
class RecordingModule : public Platform::ISoundModule {
public:
    explicit RecordingModule(ModuleRecord* record) : m_record(record) {}
    ~RecordingModule() override { m_record->deleted = true; }
    void play(const QString& path) override
    {
        m_record->played << path;
        m_record->threads << QThread::currentThread();
    }
    void finish(int timeoutMs, const Platform::IProcessInfo&) override { m_record->finishedWithin = timeoutMs; }

private:
    ModuleRecord* m_record;
};

// A module that turns up only when the gate opens.
class GatedModule {
public:
    // The returned function captures this, so a GatedModule must be declared before the output
    // that uses it. The thread is stored before the counter goes up, so a test that has seen calls
    // == 1 can read resolverThread.
    Platform::SoundModuleOutput::Resolver resolver()
    {
        return [this](QString*) -> Platform::ISoundModule* {
            resolverThread = QThread::currentThread();
            ++calls;
            // Bounded, so that a failing test cannot hang on it.
            gate.tryAcquire(1, 10000);
            // Ownership goes to the caller; the tests check through record.deleted that the output
            // deletes the module. A gate that stays shut for the whole ten seconds still yields a
            // module.
            return new RecordingModule(&record);
        };
    }
    ModuleRecord record;
    QSemaphore gate;
    std::atomic<int> calls{0};
    std::atomic<QThread*> resolverThread{nullptr};
};

// Returns only after the worker has ended, so its play call is over by then and the captured
// reference cannot dangle.
void playFromWorker(Platform::ISoundOutput& output, const QString& path)
{
    std::unique_ptr<QThread> worker(QThread::create([&output, path] { output.play(path); }));
    worker->start();
    worker->wait();
}

TEST(SoundModuleOutput, SoundsAskedForWhileLoadingPlayInOrderOnTheUserInterfaceThread)
{
    // Lives outside the inner block so that the record can still be read after the output is
    // destroyed.
    GatedModule module;
    {
        Platform::SoundModuleOutput output(module.resolver());
        output.play(QStringLiteral(":/tunes/welcome"));
        output.play(QStringLiteral("/tmp/a.wav"));
        playFromWorker(output, QStringLiteral(":/sound/click/soft"));
        // The worker's sound reaches the user-interface thread first.
        QCoreApplication::processEvents();
        output.play(QStringLiteral(":/tunes/done/chime1"));
        ASSERT_TRUE(TestUtil::WaitFor([&] { return module.calls == 1; }));
        EXPECT_NE(module.resolverThread.load(), QThread::currentThread());
        EXPECT_TRUE(module.record.played.isEmpty());

        module.gate.release();
        ASSERT_TRUE(TestUtil::WaitFor([&] { return module.record.played.size() == 4; }));
        EXPECT_EQ(module.record.played, QStringList({":/tunes/welcome", "/tmp/a.wav", ":/sound/click/soft",
                                                     ":/tunes/done/chime1"}));

        // Once there, the module plays at once; a worker's sound still goes
        // through the user-interface thread.
        output.play(QStringLiteral("/tmp/b.wav"));
        // Checked without waiting: a sound asked for on this thread has to reach the module inside
        // the play call itself.
        EXPECT_EQ(module.record.played.size(), 5);
        playFromWorker(output, QStringLiteral("/tmp/c.wav"));
        ASSERT_TRUE(TestUtil::WaitFor([&] { return module.record.played.size() == 6; }));
        for (QThread* thread : module.record.threads)
            EXPECT_EQ(thread, QThread::currentThread());
        EXPECT_EQ(module.calls, 1);

        output.finish(1000);
        // The module may be given less than the 1000 ms passed to finish, but never zero and never
        // more.
        EXPECT_GT(module.record.finishedWithin, 0);
        EXPECT_LE(module.record.finishedWithin, 1000);
        // After finish a sound is dropped, so the count stays at six.
        output.play(QStringLiteral("/tmp/late.wav"));
        EXPECT_EQ(module.record.played.size(), 6);
    }
    EXPECT_TRUE(module.record.deleted);
}

TEST(SoundModuleOutput, WithoutAModuleSoundsAreDroppedAndNothingWaits)
{
    std::atomic<int> calls{0};
    Platform::SoundModuleOutput output([&calls](QString* error) -> Platform::ISoundModule* {
        ++calls;
        *error = QStringLiteral("no module here");
        return nullptr;
    });
    output.play(QStringLiteral(":/tunes/welcome"));
    ASSERT_TRUE(TestUtil::WaitFor([&] { return calls == 1; }));
    QCoreApplication::processEvents();
    output.play(QStringLiteral(":/tunes/poweroff"));
    QElapsedTimer timer;
    timer.start();
    output.finish(2000);
    // With no module there is nothing to wait for, so finish must return well inside its 2000 ms
    // limit.
    EXPECT_LT(timer.elapsed(), 1000);
    // Looked for once, not at every sound.
    EXPECT_EQ(calls, 1);
}

TEST(SoundModuleOutput, FinishDoesNotWaitPastItsLimitForAModuleStillLoading)
{
    GatedModule module;
    {
        Platform::SoundModuleOutput output(module.resolver());
        output.play(QStringLiteral(":/tunes/welcome"));
        ASSERT_TRUE(TestUtil::WaitFor([&] { return module.calls == 1; }));
        // The gate is still shut, so loading cannot end within these 20 ms and finish has to give
        // up by itself.
        output.finish(20);
        // Arriving after the end, the module plays nothing of what waited.
        module.gate.release();
    }
    EXPECT_TRUE(module.record.played.isEmpty());
    EXPECT_EQ(module.record.finishedWithin, -1);
    // Nothing waits before this check, so the late module must already be deleted when the
    // output's destructor returns.
    EXPECT_TRUE(module.record.deleted);
}

TEST(SoundModuleOutput, NothingLoadsUntilASoundIsWanted)
{
    GatedModule module;
    // Opened in advance, so a resolver called by mistake would return at once and show up in the
    // counter.
    module.gate.release();
    Platform::SoundModuleOutput output(module.resolver());
    output.finish(100);
    EXPECT_EQ(module.calls, 0);
}

TEST(SoundModule, TheBuiltModuleIsFoundAndAWrongOneRefused)
{
    const QFileInfo built(QStringLiteral(TOOLKIT_AUDIO_MODULE_PATH));
    ASSERT_TRUE(built.isFile()) << built.filePath().toStdString();
    QTemporaryDir empty;
    QString error;
    // The empty folder comes first, so the search has to go on to the second one.
    std::unique_ptr<Platform::ISoundModule> module(
        Platform::loadSoundModule({empty.path(), built.path()}, built.fileName(), &error));
    ASSERT_TRUE(module) << error.toStdString();
    // The module asks the host whether Qt's sample loader still runs: it
    // waits for it up to the limit, and not at all for an idle process.
    Platform::FakeProcessInfo process;
    process.threadNames << QByteArrayLiteral("QSampleCache::Loader");
    QElapsedTimer waited;
    waited.start();
    module->finish(40, process);
    // The faked thread list never changes during the call, so the wait can end only at the 40 ms
    // limit.
    EXPECT_GE(waited.elapsed(), 40);
    process.threadNames.clear();
    waited.restart();
    module->finish(2000, process);
    EXPECT_LT(waited.elapsed(), 1000);

    // A library without the entry, and no file at all.
    const QString other = QFileInfo(QStringLiteral(TOOLKIT_OTHER_LIBRARY_PATH)).fileName();
    EXPECT_EQ(Platform::loadSoundModule({QFileInfo(QStringLiteral(TOOLKIT_OTHER_LIBRARY_PATH)).path()}, other,
                                        &error),
              nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("toolkit_sound_module"))) << error.toStdString();
    EXPECT_EQ(Platform::loadSoundModule({empty.path()}, built.fileName(), &error), nullptr);
    EXPECT_TRUE(error.contains(built.fileName())) << error.toStdString();
}

}
