#pragma once

// Operating-system services the kernel uses: version and error texts, power,
// files and folders. One Linux implementation; tests install a fake.

#include <QString>

namespace Platform {

// Text of the running operating system; never empty on a working system.
QString GetWindowsVersionText();

}
