/*
 * Hands the fake tree and queue to the framework when an Environment is built and clears both when
 * it goes.
 */
#include "CommandTestSupport.h"

#include "Application.h"

namespace CommandTest {

Environment::Environment() : queue(new FakeQueue)
{
    Framework::setNodeTree(&tree);
    Framework::Application::instance()->setProcessingKernel(queue);
}

Environment::~Environment()
{
    Framework::Application::instance()->setProcessingKernel(nullptr);
    Framework::setNodeTree(nullptr);
}

}
