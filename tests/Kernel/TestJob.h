/*
 * Records the calls a job receives and hands Prepare and Step to the test's callbacks when they
 * are set; otherwise Prepare returns total and Step returns true without touching advance.
 */
#pragma once

// A job whose prepare, step and finish are given by the test.

#include "CProcess.h"
#include "Root/CRoot.h"

#include <QStringList>
#include <atomic>
#include <functional>

class TestJob : public CProcess {
public:
    explicit TestJob(CRoot* root, quint64 total = 0, cStorage* target = nullptr)
        : CProcess(root, ProcessScanVolume, target), total(total)
    {
    }
    ~TestJob() override
    {
        if (deleted)
            *deleted = true;
    }

    quint64 Prepare(int* unit) override
    {
        calls << QStringLiteral("prepare");
        *unit = 2;
        // Set before the callback runs, as steps is in Step, so another thread can see the call
        // has begun while the callback still blocks.
        prepared = true;
        return prepare ? prepare() : total;
    }
    bool Step(quint64 position, quint64* advance) override
    {
        calls << QStringLiteral("step");
        positions.append(position);
        ++steps;
        return step ? step(position, advance) : true;
    }
    void Finish() override { calls << QStringLiteral("finish"); }

    quint64 total;
    std::function<quint64()> prepare;
    std::function<bool(quint64, quint64*)> step;
    // If set, must point to a flag that outlives the job, since the destructor writes it.
    std::atomic<bool>* deleted = nullptr;

    // Written on the job's thread; read once it has ended.
    QStringList calls;
    QVector<quint64> positions;
    std::atomic<int> steps{0};
    std::atomic<bool> prepared{false};
};
