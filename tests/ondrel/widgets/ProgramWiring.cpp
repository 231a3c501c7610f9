// The window classes of Ondrel are tested with the services the program
// wires: its node tree, views, help, system information and update check.

#include "Application.h"
#include "NodeRoot.h"
#include "ProgramServices.h"

#include <gtest/gtest.h>

namespace {

class ProgramWiring : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A node tree without a storage kernel: no refresh reaches the machine's disks.
        NodeRoot::setInstance(new NodeRoot(nullptr));
        Ondrel::wireServices(*Framework::Application::instance());
        Ondrel::wireNodeTree();
    }
};

::testing::Environment* const g_wiring = ::testing::AddGlobalTestEnvironment(new ProgramWiring);

}
