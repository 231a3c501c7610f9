#pragma once

// The process-wide player of the program's event tunes (start, exit, the
// outcomes of work) and short interface effects. It keeps per event the tune
// in use and the tunes the user may choose from, and reads and writes its
// switches and tunes in the "sound" element under "general".

#include "SettingsXml.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

// Make the compiled-in tunes and effects available; safe to call again.
void registerSoundResources();

enum SoundEvent : int {
    SoundWelcome = 0,
    SoundExit = 1,
    SoundFailure = 2,
    SoundWithErrors = 3,
    SoundWithWarnings = 4,
    SoundSuccess = 5,
};

enum SoundEffect : int {
    SoundEffectClick = 0,
    SoundEffectSlide = 1,
    SoundEffectOpen = 2,
    SoundEffectClose = 3,
};

class SoundPlayer : public QObject, public IPersistenceXML {
    Q_OBJECT
public:
    struct Tune {
        QString title;
        QString key;
        QString file;
        int selectable = 0;
        QList<QPair<QString, QString>> choices; // name, path
    };

    // Created on first use; lives on the user-interface thread.
    static SoundPlayer* instance();

    // The choice that stands for a file of the user's.
    static QString userDefinedPath();

    // Safe from any thread: playing always happens on the player's thread.
    void play(int event, bool force = false);
    void playFile(const QString& path, bool force = false);
    void playEffect(int effect);

    const QMap<int, Tune>& events() const { return m_events; }
    QMap<int, Tune>& events() { return m_events; }
    bool effectsEnabled() const { return m_effectsEnabled; }
    bool tunesEnabled() const { return m_tunesEnabled; }
    void setEffectsEnabled(bool on) { m_effectsEnabled = on; }
    void setTunesEnabled(bool on) { m_tunesEnabled = on; }

    void load() override;
    void save() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

public slots:
    void onSettingsChanged();

private:
    SoundPlayer();
    void addEvent(int id, const QString& title, const QString& key, const QString& file, int selectable,
                  const QList<QPair<QString, QString>>& choices);
    static QString defaultFile(int id);

    QMap<int, Tune> m_events;
    bool m_effectsEnabled = false;
    bool m_tunesEnabled = false;
};
