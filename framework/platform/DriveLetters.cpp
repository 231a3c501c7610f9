#include "platform/DriveLetters.h"

namespace Platform {

namespace {

class NoDriveLetters : public IDriveLetters {
public:
    quint32 logicalDrives() const override { return 0; }
};

IDriveLetters* g_letters = nullptr;

}

IDriveLetters& driveLetters()
{
    static NoDriveLetters none;
    return g_letters ? *g_letters : none;
}

void setDriveLetters(IDriveLetters* letters)
{
    g_letters = letters;
}

}
