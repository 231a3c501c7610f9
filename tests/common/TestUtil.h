#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace TestUtil {

// Runs the event loop until cond() holds or timeoutMs passes; true when it held.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000);

// Folder of the public test images beside the checkout, or empty when absent.
QString SharedTestDataDir();

}
