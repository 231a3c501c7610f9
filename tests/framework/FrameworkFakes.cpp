/*
 * Builds the doubles and puts them in the frame's hands before any test runs. The tree, the views
 * and the update check are function-local statics; help and system information are handed to the
 * application and fetched back from it.
 */
#include "FrameworkFakes.h"

#include "Application.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

NodeRoot* NodeRoot::instance()
{
    return &FrameworkFakes::tree();
}

void LatestVersionCheck::checkLatestVersion(Framework::LatestVersionHandler handler)
{
    // A responder gets the handler at once and decides when to call it. Without one, false and 0
    // arrive from the event loop, so the test must let it run.
    if (responder)
        responder(handler);
    else if (handler)
        QTimer::singleShot(0, QCoreApplication::instance(), [handler] { handler(false, 0); });
}

namespace FrameworkFakes {

NodeRoot& tree()
{
    static NodeRoot root;
    return root;
}

ViewFactory& views()
{
    static ViewFactory factory;
    return factory;
}

LatestVersionCheck& updates()
{
    static LatestVersionCheck check;
    return check;
}

HelpController& help()
{
    // Works only after SetUp has installed this type; the cast itself checks nothing.
    return *static_cast<HelpController*>(Framework::Application::instance()->helpController());
}

SystemInfo& systemInfo()
{
    return *static_cast<SystemInfo*>(Framework::Application::instance()->systemInfo());
}

namespace {

// Wired before the first test, as the program wires its own libraries.
class Wiring : public ::testing::Environment {
public:
    void SetUp() override
    {
        Framework::setNodeTree(&tree());
        Framework::setViewFactory(&views());
        Framework::setUpdateCheck(&updates());
        Framework::Application::instance()->setHelpController(new HelpController);
        Framework::Application::instance()->setSystemInfo(new SystemInfo);
    }
    void TearDown() override
    {
        Framework::setUpdateCheck(nullptr);
        Framework::setViewFactory(nullptr);
        Framework::setNodeTree(nullptr);
    }
};

::testing::Environment* const g_wiring = ::testing::AddGlobalTestEnvironment(new Wiring);

}

}
