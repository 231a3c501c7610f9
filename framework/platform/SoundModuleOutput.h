#pragma once

// The audio output that plays through the audio module. The module is looked
// for and loaded on a thread of its own, so that its libraries load while the
// program goes on starting; sounds asked for meanwhile wait and then play in
// order on the user-interface thread. Without a module, sounds are dropped.

#include "platform/SoundModule.h"
#include "platform/SoundOutput.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;

namespace Platform {

class SoundModuleOutput : public QObject, public ISoundOutput {
    Q_OBJECT
public:
    // Runs on the loading thread: a new module, or null and why not.
    using Resolver = std::function<ISoundModule*(QString* error)>;

    // Lives on the application's thread when there is an application.
    explicit SoundModuleOutput(Resolver resolve);
    ~SoundModuleOutput() override;

    void play(const QString& path) override;
    void finish(int timeoutMs) override;

    // Sounds asked for before the module is there wait, up to this many.
    static constexpr int kMaxWaiting = 16;

private:
    enum class State { Idle, Loading, Ready, Failed, Finished };

    void start();
    void takeModule();
    void onResolved();

    const Resolver m_resolve;
    State m_state = State::Idle;
    QStringList m_waiting;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<ISoundModule> m_module;
    // Handed over from the loading thread.
    QMutex m_mutex;
    ISoundModule* m_resolved = nullptr;
    QString m_error;
};

// Loads the module file from the first of the folders that holds a usable one.
ISoundModule* loadSoundModule(const QStringList& folders, const QString& fileName, QString* error);

}
