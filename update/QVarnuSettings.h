#pragma once

// The update framework's own ini file, apart from the programs' settings: the
// history of installed updates and the update service's address and key.

#include <QSettings>
#include <QString>

namespace Update {

// QSettings decodes a value written "@Variant(...)" while it reads the file,
// recursively, and one nested some ten thousand deep ends the program there.
// Neither program writes such a value: a file that holds one is moved aside
// to "<file>.bak" before it is opened, and its settings start from their
// defaults, as for a settings document that cannot be read. What is kept
// aside is logged to log when given. False when such a file could not be
// moved, and must not be opened.
bool setAsideUnsafeIniFile(const QString& path, QString* log = nullptr);

// Opens settingsFilePath() as UTF-8 ini with one group begun for its life;
// pending changes reach the file when it is destroyed. A file that
// setAsideUnsafeIniFile cannot move is not opened: reads give defaults.
class QVarnuSettings : public QSettings {
public:
    explicit QVarnuSettings(const QString& group);
    ~QVarnuSettings() override;
};

// The key's value in the open group as text; empty when absent.
QString settingText(const QVarnuSettings& settings, const QString& key);

// The five texts of one history entry, "Updates/Update%1_<field>".
enum HistoryField { HistoryVersion = 0, HistoryTitle, HistoryDate, HistoryNotes, HistorySetup };

// Each call opens the file anew; a field outside 0..4 reads empty, writes nothing.
QString readUpdateHistory(int index, int field);
void writeUpdateHistory(int index, int field, const QString& text);

// The history's entries end at the first empty Version.
int updateHistoryCount();
// The entry that records version (or the first empty one): its Version, Date
// (today), Setup, Title and Notes are written in that order.
int recordUpdateDownload(const QString& versionText, const QString& setupPath, const QString& title,
                         const QString& notes);
// The entry of version gets status as its title; -1 when no entry has it.
int recordUpdateStatus(const QString& versionText, const QString& status);
// The first of entries 0..99 whose Version reads as number; -1 when none.
int findUpdateForRollback(int versionNumber);

// The update service as the settings name it, group "Service". Every value
// has its default here and nowhere else.
struct ServiceSettings {
    // "https://host[:port]"; empty turns updates off.
    QString server;
    // Ed25519 public key, base64 of the 32 raw bytes or of the DER public key.
    QString publicKey;
    // The letters the service chooses the download by.
    QString downloadCode = QStringLiteral("full");
    // Seconds without a byte before a request is given up.
    int timeoutSeconds = 60;
};
ServiceSettings readServiceSettings();

}
