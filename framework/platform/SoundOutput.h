#pragma once

// Where sounds go: the desktop's audio output by default; tests install a
// recorder instead. Called on the user-interface thread only.

#include <QString>
#include <QStringList>

namespace Platform {

class ISoundOutput {
public:
    virtual ~ISoundOutput() = default;
    // Starts playing a WAV file or resource and returns at once; a sound does
    // not wait for the one before.
    virtual void play(const QString& path) = 0;
    // Before the application object is deleted: lets sounds still loading get
    // past that, waiting at most timeoutMs; later sounds are dropped.
    virtual void finish(int timeoutMs) {}
};

ISoundOutput& soundOutput();
// Null restores the audio output; the caller keeps ownership.
void setSoundOutput(ISoundOutput* output);

// Records what would have been played.
class FakeSoundOutput : public ISoundOutput {
public:
    void play(const QString& path) override { played << path; }
    QStringList played;
};

}
