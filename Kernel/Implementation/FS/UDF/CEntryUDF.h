#pragma once

// A file or folder of a UDF volume. Its id is -1 for "$Root" and otherwise the
// byte offset of its file identifier descriptor in the parent folder's data.
// The file entry (ICB) is read when the entry is made: size, times and the runs
// of the data, kept in a byte handle (the bytes inside the ICB for embedded
// data). A folder reads its identifiers when its children are first asked for.

#include "CEntry.h"

class CVolumeUDF;

class CEntryUDF : public CEntry {
public:
    static constexpr quint64 RootId = ~quint64(0);
    // State flags.
    static constexpr quint32 StateBadFileType = 0x2;
    static constexpr quint32 StateFolderUnreadable = 0x8;
    static constexpr quint32 StateFolderInvalid = 0x100;

    struct Icb {
        quint32 length = 0;
        quint32 block = 0;
        quint16 partition = 0;
    };

    // mayBeFolder false keeps an ICB that leads back to a folder above from
    // being listed again.
    CEntryUDF(quint64 id, CVolumeUDF* volume, CEntry* parent, const QString& name, bool deleted, const Icb& icb,
              bool mayBeFolder = true);
    ~CEntryUDF() override;

    const Icb& GetIcb() const { return m_icb; }

    bool GetClusterRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    bool GetSectorRuns(QVector<quint64>* starts, QVector<quint64>* counts) override;
    CEntryHandle* GetHandle() override;
    bool ReadChildren() override;

private:
    void ReadIcb(bool mayBeFolder);
    bool AddAllocationRuns(CEntryHandle* handle, const QByteArray& block, quint32 at, quint32 length, int type);
    void Report(const QString& text);

    CVolumeUDF* m_volume;
    Icb m_icb;
};
