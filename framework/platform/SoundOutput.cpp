/*
 * Hands out the installed output, or else a module-backed one built on the first request that
 * finds none installed. The folder list is fixed at that moment, and the program's own folder
 * enters it only if the application object already exists.
 */
#include "platform/SoundOutput.h"

#include "platform/SoundModuleOutput.h"

#include <QCoreApplication>

namespace Platform {

namespace {

ISoundOutput* g_output = nullptr;

// The module is looked for beside the program, then where the build put it.
SoundModuleOutput::Resolver audioModuleResolver()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
#ifdef TOOLKIT_AUDIO_MODULE_DIR
    folders << QStringLiteral(TOOLKIT_AUDIO_MODULE_DIR);
#endif
#ifdef TOOLKIT_AUDIO_MODULE_FILE
    const QString file = QStringLiteral(TOOLKIT_AUDIO_MODULE_FILE);
#else
    const QString file = QStringLiteral("libtoolkit_audio.so");
#endif
    return [folders, file](QString* error) { return loadSoundModule(folders, file, error); };
}

}

ISoundOutput& soundOutput()
{
    if (g_output)
        return *g_output;
    // Built once and then kept, even while another output is installed.
    static SoundModuleOutput audio(audioModuleResolver());
    return audio;
}

void setSoundOutput(ISoundOutput* output)
{
    g_output = output;
}

}
