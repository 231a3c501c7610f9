#pragma once

// Tasks whose records run scripted jobs on threads over disks of a real node
// root (small image files), a processing kernel over them with a host that
// records stops, power actions and quits, and a recorder of its signals.

#include "../nodes/NodeTestSupport.h"
#include "NodeDevice.h"
#include "ProcessingTestSupport.h"
#include "kernel/Kernel.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"
#include "Core/cKernelRoot.h"
#include "Kernel/CProcess.h"

#include <QSemaphore>

#include <atomic>
#include <memory>
#include <vector>

namespace TaskQueueTest {

// Runs its steps as the test hands out permits; a stop ends it between steps.
class ScriptedJob : public CProcess {
public:
    ScriptedJob(cKernelRoot* root, cStorage* target, QSemaphore* gate, quint64 steps)
        : CProcess(root, ProcessCreateImage, target), m_gate(gate), m_steps(steps)
    {
    }
    ~ScriptedJob() override { wait(); }
    quint64 Prepare(int* unit) override
    {
        *unit = 0;
        return m_steps;
    }
    bool Step(quint64, quint64* advance) override
    {
        *advance = 1;
        while (!m_gate->tryAcquire(1, 10)) {
            if (IsStopped())
                return false;
        }
        return true;
    }
    void Finish() override {}

private:
    QSemaphore* m_gate;
    quint64 m_steps;
};

struct Script {
    cKernelRoot* root = nullptr;
    QSemaphore gate;
    bool startable = true;
    quint64 steps = 2;
    std::vector<std::unique_ptr<ScriptedJob>> jobs;
};

class ScriptedTag : public ProcessTag {
public:
    ScriptedTag(ProcessingOptions* owner, NodeCore* target, Script* script)
        : ProcessTag(owner, ProcessCreateImage, target), m_script(script)
    {
    }
    CProcess* start() override
    {
        if (!m_script->startable)
            return nullptr;
        m_script->jobs.emplace_back(new ScriptedJob(m_script->root, storageObject(), &m_script->gate, m_script->steps));
        m_job = m_script->jobs.back().get();
        m_job->start();
        return m_job;
    }

private:
    Script* m_script;
};

class ScriptedTask : public ProcessingOptions {
public:
    ScriptedTask(NodeDevice* disk, const NodeCoreList& targets, Script* script, quint64 mask = 0x2000000000000500ull)
        : ProcessingOptions(disk, nullptr, mask), m_script(script)
    {
        addTargets(targets);
    }
    ProcessTag* createTag(NodeCore* target) override { return new ScriptedTag(this, target, m_script); }

private:
    Script* m_script;
};

struct TestHost : Core::KernelHost {
    void stopJob(CProcess* job, int reason) override
    {
        stops << reason + 1;
        KernelHost::stopJob(job, reason);
    }
    bool executePowerAction(int action) override
    {
        power << action;
        return powerWorks;
    }
    void quit() override { ++quits; }
    void setSystemSuspend(bool allowed) override { suspend << allowed; }
    int finalAction() const override { return final; }
    void setFinalAction(int action) override { final = action; }

    QList<int> stops;
    QList<int> power;
    QList<bool> suspend;
    bool powerWorks = true;
    int quits = 0;
    int final = 0;
};

// What the kernel announced, by the titles and results of records and tasks.
struct Recorder {
    explicit Recorder(Core::Kernel& kernel)
    {
        QObject::connect(&kernel, &Core::Kernel::executionStart, [this](ProcessTag* tag) { started << tag->title(); });
        QObject::connect(&kernel, &Core::Kernel::executionComplete, [this](ProcessTag* tag) {
            ended << QStringLiteral("%1 %2 %3").arg(tag->title()).arg(tag->result(), 2, 16, QLatin1Char('0')).arg(tag->message());
        });
        QObject::connect(&kernel, &Core::Kernel::executionOptionsComplete, [this](ProcessingOptions* task) {
            tasks << QStringLiteral("%1 %2").arg(task->title()).arg(task->result(), 2, 16, QLatin1Char('0'));
        });
        QObject::connect(&kernel, &Core::Kernel::disposingState, [this](IProcessState*) { ++disposed; });
    }
    QStringList started;
    QStringList ended;
    QStringList tasks;
    int disposed = 0;
};

struct QueueFixture : NodeTest::RootFixture {
    Script script;
    TestHost host;
    std::unique_ptr<Core::Kernel> kernel;
    std::unique_ptr<Recorder> recorder;
    NodeDevice* disk1 = nullptr;
    NodeDevice* disk2 = nullptr;

    void SetUp() override
    {
        RootFixture::SetUp();
        ProcessingTest::clearLogAndBoxes();
        script.root = dynamic_cast<cKernelRoot*>(root->kernelRoot());
        disk1 = mount(NodeTest::sparseFile(dir, QStringLiteral("one.img"), 1 << 20));
        disk2 = mount(NodeTest::sparseFile(dir, QStringLiteral("two.img"), 1 << 20));
        kernel.reset(new Core::Kernel(root.get(), root->kernelRoot(), &host));
        kernel->setDequeueDelay(0);
        recorder.reset(new Recorder(*kernel));
    }
    void TearDown() override
    {
        script.gate.release(1000);
        for (auto& job : script.jobs)
            job->wait();
        kernel.reset();
        script.jobs.clear();
        RootFixture::TearDown();
    }
    ScriptedTask* task(NodeDevice* disk, const NodeCoreList& targets)
    {
        return new ScriptedTask(disk, targets, &script);
    }
    static QString name(NodeDevice* disk)
    {
        return QStringLiteral("%1 '%2'").arg(Core::OperationTexts::operationVerb(ProcessCreateImage), disk->text(2));
    }
    bool settle(const std::function<bool()>& done) { return TestUtil::WaitFor(done, 10000); }
};

}
