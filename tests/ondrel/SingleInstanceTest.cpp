#include "SingleInstance.h"

#include "platform/ProcessInfoFake.h"

#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// The block records its owner's process id and start time; a later start
// takes the block over when that owner is gone or its id now belongs to a
// later process, and leaves it alone while the owner lives.
TEST(SingleInstance, BlockOfAGoneOwnerIsTakenOverAndALiveOnesIsNot)
{
    Platform::FakeProcessInfo processes;
    Platform::setProcessInfo(&processes);
    const auto restore = qScopeGuard([] { Platform::setProcessInfo(nullptr); });
    const QString key = QStringLiteral("single-instance-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    processes.ownId = 100;
    processes.startTicks = {{100, 7}};
    SingleInstance owner(key);
    ASSERT_EQ(owner.acquire(), SingleInstance::Result::Acquired) << owner.errorText().toStdString();

    struct Case {
        const char* what;
        QHash<qint64, quint64> startTicks;
        SingleInstance::Result result;
    } cases[] = {
        {"the owner lives", {{100, 7}, {200, 9}}, SingleInstance::Result::AlreadyRunning},
        {"the owner is gone", {{200, 9}}, SingleInstance::Result::Acquired},
        {"a later process has the owner's id", {{100, 8}, {200, 9}}, SingleInstance::Result::Acquired},
    };
    for (const Case& c : cases) {
        // Each case starts from the block as the first owner wrote it.
        processes.ownId = 100;
        processes.startTicks = {{100, 7}};
        owner.release();
        ASSERT_EQ(owner.acquire(), SingleInstance::Result::Acquired);
        processes.ownId = 200;
        processes.startTicks = c.startTicks;
        SingleInstance next(key);
        EXPECT_EQ(next.acquire(), c.result) << c.what;
    }
}

}
