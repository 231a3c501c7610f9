#pragma once

// The search worker of one editor control. The control fills params() while
// the worker is idle and starts it; a run reads the storage in chunks of at
// most 1 MiB (or one block of a per-block search), reports every hit with
// foundMatch and ends with finished. A hit is reported by the chunk in which
// it begins, so a hit across a chunk boundary is reported once; to see it
// whole, a chunk is read with the pattern's length of bytes after it (4 KiB
// for an expression, whose matches have no length known beforehand).

#include "Criteria.h"

#include "Threads/Generic.h"

class QRegExp;

namespace HexEditor {
namespace Search {

class Thread : public Threads::Generic {
    Q_OBJECT
public:
    static constexpr quint32 ChunkSize = 0x100000;

    explicit Thread(const QString& name, QObject* parent = nullptr);
    ~Thread() override;

    // Written by the owner only while the worker does not run.
    Params& params() { return m_params; }
    const Params& params() const { return m_params; }

    // The first index at or after start at which the pattern lies wholly
    // inside the chunk (all bytes different from it with negate); -1 if none.
    static qint64 findBytes(const QByteArray& chunk, const QByteArray& pattern, qint64 start, bool ignoreCase,
                            bool negate);

signals:
    void foundMatch(HexEditor::Search::Params params);

protected:
    void run() override;

private:
    class Run;

    Params m_params;
};

}
}
