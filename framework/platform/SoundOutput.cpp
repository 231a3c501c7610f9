#include "platform/SoundOutput.h"

#include <QSound>

namespace Platform {

namespace {

class AudioSoundOutput : public ISoundOutput {
public:
    // QSound takes resource paths (":/...") as they are.
    void play(const QString& path) override { QSound::play(path); }
};

ISoundOutput* g_output = nullptr;

}

ISoundOutput& soundOutput()
{
    static AudioSoundOutput audio;
    return g_output ? *g_output : audio;
}

void setSoundOutput(ISoundOutput* output)
{
    g_output = output;
}

}
