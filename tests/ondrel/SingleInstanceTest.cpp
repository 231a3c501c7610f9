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

// One instance per user session: the block's name follows the user id and the
// display, so another user, or the same user on another display, starts.
TEST(SingleInstance, OtherUsersAndOtherDisplaysStartTheirOwn)
{
    Platform::FakeProcessInfo processes;
    Platform::setProcessInfo(&processes);
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    } saved[] = {{"ONDREL_INSTANCE_KEY", qEnvironmentVariableIsSet("ONDREL_INSTANCE_KEY"), qgetenv("ONDREL_INSTANCE_KEY")},
                 {"DISPLAY", qEnvironmentVariableIsSet("DISPLAY"), qgetenv("DISPLAY")}};
    const auto restore = qScopeGuard([&] {
        Platform::setProcessInfo(nullptr);
        for (const Saved& variable : saved) {
            if (variable.set)
                qputenv(variable.name, variable.value);
            else
                qunsetenv(variable.name);
        }
    });
    qunsetenv("ONDREL_INSTANCE_KEY");
    // Displays no real session has, so that a running program of this user is not met.
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray display = (QStringLiteral(":") + session).toUtf8();
    const QByteArray otherDisplay = (QStringLiteral(":other-") + session).toUtf8();

    processes.uid = 1000;
    qputenv("DISPLAY", display);
    SingleInstance first(SingleInstance::defaultKey());
    ASSERT_EQ(first.acquire(), SingleInstance::Result::Acquired) << first.errorText().toStdString();

    struct Case {
        const char* what;
        quint32 uid;
        QByteArray display;
        SingleInstance::Result result;
    } cases[] = {
        {"the same user on the same display", 1000, display, SingleInstance::Result::AlreadyRunning},
        {"another user on the same display", 1001, display, SingleInstance::Result::Acquired},
        {"the same user on another display", 1000, otherDisplay, SingleInstance::Result::Acquired},
    };
    for (const Case& c : cases) {
        processes.uid = c.uid;
        qputenv("DISPLAY", c.display);
        SingleInstance next(SingleInstance::defaultKey());
        EXPECT_EQ(next.acquire(), c.result) << c.what;
    }
}

}
