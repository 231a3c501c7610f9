#pragma once

// The recovery job (kind 9): writes chosen entries of one mounted volume, with
// their data, times and read-only state, into a target folder of the system.
//
// Names from disk never leave the target: every item's place is a list of
// components below the target folder, each made safe on its own, created one
// at a time below an open handle of the target without following links, and
// never over anything that exists (a taken name gets ".Renamed_0001" and up).
// Every item is announced through kernelRecoverEntry first; questions go
// through kernelAction, another target folder is asked for through
// kernelString when the target has too little room.

#include "CProcess.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <memory>

class CEntry;
class CVolume;
struct RecoverItem;

enum RecoverMode : int {
    RecoverAll = 0,
    // Entries without the Deleted attribute.
    RecoverExisting = 1,
    // Deleted entries, and folders that hold more deleted bytes than live ones.
    RecoverDeleted = 2
};

// What the job did, item by item. Filled on the job's thread; read after the
// job's ended progress event (the shared record outlives the job).
struct RecoverResult {
    struct Failure {
        CEntry* entry = nullptr;
        QString path;      // below the target, components joined by '/'
        QString reason;
    };
    struct ZeroFilled {
        CEntry* entry = nullptr;
        QString path;
        // Byte ranges {offset, length} of the written file that hold zeros
        // in place of data that could not be read or written.
        QVector<QPair<quint64, quint64>> ranges;
        // Some zeros stand for data that could not be read from the source,
        // some for data that could not be written to the target.
        bool unreadable = false;
        bool unwritten = false;
    };
    quint64 written = 0;
    // Written files without zero-filled ranges (folders included): what can
    // be called recovered.
    quint64 recovered = 0;
    quint64 skipped = 0;
    quint64 failed = 0;
    QVector<Failure> failures;
    QVector<ZeroFilled> zeroFilled;
    // The target ran out of room: a write, a create or the free-space check
    // failed for want of space.
    bool targetFull = false;
};

// What RecoverEntries says besides the job.
struct RecoverRequestInfo {
    // Why nothing was started; empty when the job runs.
    QString refusal;
    // The refusal was for a target on the storage of the source volume.
    bool targetOnSource = false;
    // Chosen entries that lie on another volume than the first one: not written.
    QVector<CEntry*> otherVolume;
};

class Thread_RecoverEntries;

// Checks a request and starts its job; null, with the reason in info, when it
// is refused: no entries, an entry without a volume or in use by another job,
// nothing left after the mode's filter, a target folder that does not exist,
// or a target on the source volume's own storage. newNames[i] belongs to
// entries[i]: "name", "folder/sub/name" (a place below the target) or
// "folder/sub/" (that place, the entry's own name); empty keeps the entry's
// name and, with keepTree, its folders.
Thread_RecoverEntries* RecoverEntries(const QVector<CEntry*>* entries, const QString& target, bool keepTree,
                                      const QStringList* newNames, int mode, bool streams, bool lockSource,
                                      bool quietLock, bool quietRead, bool quietWrite,
                                      RecoverRequestInfo* info = nullptr);

class Thread_RecoverEntries : public CProcess {
public:
    ~Thread_RecoverEntries() override;

    quint64 Prepare(int* unit) override;
    bool Step(quint64 position, quint64* advance) override;
    void Finish() override;

    std::shared_ptr<const RecoverResult> GetResult() const { return m_result; }
    // Where items go now (the user may have named another folder).
    QString GetTargetFolder() const { return m_targetPath; }

private:
    friend Thread_RecoverEntries* RecoverEntries(const QVector<CEntry*>*, const QString&, bool, const QStringList*,
                                                 int, bool, bool, bool, bool, bool, RecoverRequestInfo*);
    Thread_RecoverEntries(cKernelRoot* root, CVolume* volume, const QString& target, int mode, bool streams,
                          CVolume* lockVolume, bool quietLock, bool quietRead, bool quietWrite);

    bool Wanted(CEntry* entry) const;
    quint64 PlannedBytes(CEntry* entry) const;
    void Queue(CEntry* entry, const QStringList& folder, const QString& name);
    // Writes the first pending item; the bytes it stands for.
    quint64 WriteNext();
    // 1: written, 0: skipped, -1: failed. *childFolder: where the children go.
    int RecoverFolder(const RecoverItem& item, QStringList* childFolder);
    // *written: the name the file got in its folder.
    int RecoverFile(const RecoverItem& item, QString* written = nullptr);
    // A file of an NTFS volume and its named streams, each stream a file of
    // its own beside it: no target here holds named streams.
    int RecoverStreams(const RecoverItem& item);
    // An encrypted file of an NTFS volume, saved as its raw backup (".EFS"),
    // still encrypted: nothing here can decrypt or import it.
    int RecoverEncryptedEntry(const RecoverItem& item);
    bool WriteEfsBackupFile(CEntry* entry, int parent, const QString& name, const QString& shown);
    // The folder of components below the target, made as needed; -1 on failure.
    // The handle stays the job's (the last folder is kept open).
    int OpenFolderPath(const QStringList& folder, bool mayIgnore);
    void ForgetOpenFolder();
    bool CopyData(CEntry* entry, int file, const QString& shownPath, bool* stopped);
    bool SetProperties(CEntry* entry, int handle, bool isFolder, const QString& shownPath);
    // Sizes or closes a target file, asking again while the user retries; the
    // error that stands (0: done).
    int SizeTargetFile(int file, quint64 size, const QString& shownPath);
    int CloseTargetFile(int file, quint64 size, const QString& shownPath);
    bool SwitchTarget(quint64 needed);
    // Notes a target that ran out of room (errno ENOSPC or EDQUOT).
    void NoteFull(int error);
    void Fail(CEntry* entry, const QString& path, const QString& reason);
    QString Shown(const QStringList& folder, const QString& name) const;

    CVolume* m_volume;
    QString m_targetPath;
    int m_targetHandle = -1;
    QStringList m_openFolder;
    int m_openFolderHandle = -1;
    // Taken from the front, children added at the back.
    std::deque<RecoverItem>* m_pending;
    int m_mode;
    bool m_streams;
    CVolume* m_lockedVolume;
    bool m_quietLock;
    bool m_quietRead;
    bool m_quietWrite;
    // The answer kept for the question about encrypted files; 0: ask.
    int m_encryptedAnswer = 0;
    QByteArray m_copyBuffer;
    quint64 m_position = 0;
    QChar m_replacement = QLatin1Char('~');
    std::shared_ptr<RecoverResult> m_result;
};

// One name from disk made safe as one component below the target: separators,
// NUL, control characters and "?*:<>| become the replacement; "", "." and ".."
// become "~", "~." and "~.."; trailing dots and blanks go; a name of more than
// 255 UTF-8 bytes keeps its extension and a short hash of the whole.
QString SanitizeFileName(const QString& name, QChar replacement = QLatin1Char('~'));
// name with ".Renamed_%04d" before its extension, kept within 255 bytes.
QString NumberedFileName(const QString& name, int number);
// The file beside written that holds its named stream: written + "-stm-" +
// the stream's name with control characters and \/|:*?"<> made '!'.
QString StreamFileName(const QString& written, const QString& stream);
