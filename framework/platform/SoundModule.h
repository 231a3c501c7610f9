#pragma once

// What the audio module gives the programs. Playing sound pulls in the
// multimedia stack (dozens of libraries); keeping it in a module loaded at run
// time takes that load off the start of every program.

#include <QString>

namespace Platform {

class IProcessInfo;

class ISoundModule {
public:
    virtual ~ISoundModule() = default;
    // On the user-interface thread only; returns at once.
    virtual void play(const QString& path) = 0;
    // Before the application object is deleted: lets sounds whose samples
    // still load get past that, waiting at most timeoutMs. The host's process
    // information tells whether the loader still runs.
    virtual void finish(int timeoutMs, const IProcessInfo& process) = 0;
};

// Raised whenever ISoundModule changes, so that a stale module is refused.
constexpr int kSoundModuleVersion = 2;

// The module's entry: a new module object for the given version, or null when
// it does not speak that version.
using SoundModuleEntry = ISoundModule* (*)(int version);
constexpr const char* kSoundModuleEntryName = "toolkit_sound_module";

}
