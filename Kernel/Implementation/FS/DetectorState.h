#pragma once

// A raw-scan detector's section of a scan state file. The scanner writes the
// section's tag (one per family, in a fixed order) and hands the stream to
// the detector, which writes and reads the body itself: a detector takes part
// by deriving from DetectorState::Section beside CScanDetector. A scanner
// with a detector that is no Section refuses to save, since the file could
// not be read back whole.
//
// The bodies are outside input when they are read back: every count and
// length is held against what is left of the stream (Reader) before anything
// is kept for it, and a section that fails leaves the loading scanner to be
// thrown away whole.

#include "CVolume.h"
#include "Core/CStateStream.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstring>
#include <functional>

namespace DetectorState {

// The saved form of a volume is at least its 89-byte common record.
constexpr quint64 kMinVolumeBytes = quint64(CVolume::StreamRecordSize);

// The read side of a state file's stream with a budget: the most bytes the
// rest of the file can still give. Reads past it fail at once, and Fits
// answers whether a count of records of a size can be there at all.
class Reader : public CStateStream {
public:
    Reader(CStateStream* stream, quint64 budget) : m_stream(stream), m_left(budget) {}

    bool Read(quint32 count, void* buffer) override
    {
        if (count > m_left || !m_stream->Read(count, buffer))
            return false;
        m_left -= count;
        m_used += count;
        return true;
    }
    bool Write(quint32, const void*) override { return false; }

    bool Fits(quint64 count, quint64 eachBytes) const
    {
        return eachBytes == 0 || count <= m_left / eachBytes;
    }
    bool Field(quint64* value, int bytes)
    {
        char field[8];
        if (!Read(quint32(bytes), field))
            return false;
        *value = StateBytes::Get(field, bytes);
        return true;
    }
    // length bytes into out, which grows only as they really arrive.
    bool Bytes(quint64 length, QByteArray* out)
    {
        out->clear();
        if (length > quint64(0x7FFFFFFF) || length > m_left)
            return false;
        while (quint64(out->size()) < length) {
            const int old = out->size();
            const int part = int(qMin<quint64>(length - quint64(old), 1 << 20));
            out->resize(old + part);
            if (!Read(quint32(part), out->data() + old))
                return false;
        }
        return true;
    }
    quint64 Left() const { return m_left; }
    quint64 Used() const { return m_used; }

private:
    CStateStream* m_stream;
    quint64 m_left;
    quint64 m_used = 0;
};

// Bytes already taken from a stream, handed out again before the rest: a
// volume's saved form is looked at before the volume that reads it is made.
class PrefixedStream : public CStateStream {
public:
    PrefixedStream(const QByteArray& prefix, CStateStream* rest) : m_prefix(prefix), m_rest(rest) {}
    bool Read(quint32 count, void* buffer) override
    {
        char* out = static_cast<char*>(buffer);
        const quint32 part = quint32(qMin<qint64>(count, m_prefix.size() - m_at));
        memcpy(out, m_prefix.constData() + m_at, part);
        m_at += part;
        return part == count || m_rest->Read(count - part, out + part);
    }
    bool Write(quint32, const void*) override { return false; }

private:
    QByteArray m_prefix;
    int m_at = 0;
    CStateStream* m_rest;
};

class Section {
public:
    virtual ~Section() = default;
    // The body after the tag; false stops the save.
    virtual bool SaveState(CStateStream* stream) = 0;
    // Reads a body SaveState wrote into a detector that has found nothing
    // yet; false with why set when the body is not whole or not of this
    // device, and the scanner then throws the detector away.
    virtual bool LoadState(Reader* reader, QString* why) = 0;
};

inline bool PutField(CStateStream* stream, quint64 value, int bytes)
{
    char field[8];
    StateBytes::Put(field, value, bytes);
    return stream->Write(quint32(bytes), field);
}

inline bool Fail(QString* why, const QString& text)
{
    *why = text;
    return false;
}

// A found volume's own saved state after its candidate; a failure names the
// section and the candidate.
inline bool LoadVolume(CVolume* volume, Reader* reader, const QString& section, quint64 index, QString* why)
{
    if (volume->LoadFromStream(reader, 93))
        return true;
    const QString cause = volume->GetStreamError();
    return Fail(why, QStringLiteral("Volume of candidate %1 of the %2 section: %3")
                         .arg(index)
                         .arg(section, cause.isEmpty() ? QStringLiteral("damaged") : cause));
}

// The candidates a section has read so far, each with the volume the scan
// had built for it where one follows in the stream. The volumes are the
// list's until Take: a load that stops part way deletes them with it.
template <class Candidate>
class LoadedCandidates {
public:
    LoadedCandidates() = default;
    LoadedCandidates(const LoadedCandidates&) = delete;
    LoadedCandidates& operator=(const LoadedCandidates&) = delete;
    ~LoadedCandidates()
    {
        for (const Candidate& c : m_candidates)
            delete c.volume;
    }

    // Appends the candidate; its volume, where it has one, then reads its
    // saved state (false with why set when it cannot).
    bool Append(const Candidate& candidate, Reader* reader, const QString& section, quint64 index, QString* why)
    {
        m_candidates.append(candidate);
        return !candidate.volume || LoadVolume(candidate.volume, reader, section, index, why);
    }

    // The candidates with their volumes, the caller's from now on.
    QVector<Candidate> Take()
    {
        QVector<Candidate> taken;
        taken.swap(m_candidates);
        return taken;
    }

private:
    QVector<Candidate> m_candidates;
};

// The body of the ReFS and APFS sections after the detector's own checks: a
// count, then per volume its first sector, its sector count and its saved
// state. Each volume is mounted again where it was (make(first, sectors));
// out receives them only when the whole body has loaded. noun names one
// volume in the reasons ("container", "volume").
template <class Volume, class Make>
bool LoadPlacedVolumes(Reader* reader, quint64 deviceSectors, const QString& family, const QString& noun, int fsType,
                       Make make, QVector<Volume*>* out, QString* why)
{
    quint64 count = 0;
    if (!reader->Field(&count, 4))
        return Fail(why, QStringLiteral("The %1 section ends early").arg(family));
    if (!reader->Fits(count, 16 + kMinVolumeBytes))
        return Fail(why, QStringLiteral("The %1 section counts %2 %3s, more than the file holds")
                             .arg(family)
                             .arg(count)
                             .arg(noun));
    QVector<Volume*> loaded;
    const auto fail = [&loaded, why](const QString& text) {
        qDeleteAll(loaded);
        return Fail(why, text);
    };
    const QString which = family + QLatin1Char(' ') + noun + QStringLiteral(" %1");
    for (quint64 i = 0; i < count; ++i) {
        quint64 first = 0, sectors = 0;
        if (!reader->Field(&first, 8) || !reader->Field(&sectors, 8))
            return fail(QStringLiteral("The %1 section ends early").arg(family));
        if (sectors == 0 || first >= deviceSectors || sectors > deviceSectors - first)
            return fail(which.arg(i) + QStringLiteral(" lies outside the device"));
        Volume* volume = make(first, sectors);
        loaded.append(volume);
        volume->Mount();
        if (volume->GetFileSystemType() != fsType)
            return fail(which.arg(i) + QStringLiteral(" is no longer on the device"));
        if (!volume->LoadFromStream(reader, 93)) {
            const QString cause = volume->GetStreamError();
            return fail(which.arg(i) + QStringLiteral(": ") + (cause.isEmpty() ? QStringLiteral("damaged") : cause));
        }
    }
    *out = loaded;
    return true;
}

// The body of the FAT families' sections: the size of one candidate record
// and their count, the records, a zero, then the count of the volumes built
// during the scan and each volume's own saved form.
template <typename Candidate, typename MakeRecord>
bool SaveSection(CStateStream* stream, int recordSize, const QVector<Candidate>& candidates, MakeRecord record,
                 const QVector<CVolume*>& volumes)
{
    if (!PutField(stream, quint64(recordSize), 4) || !PutField(stream, quint64(candidates.size()), 4))
        return false;
    for (const Candidate& c : candidates) {
        const QByteArray bytes = record(c);
        if (!stream->Write(quint32(recordSize), bytes.constData()))
            return false;
    }
    if (!PutField(stream, 0, 4) || !PutField(stream, quint64(volumes.size()), 4))
        return false;
    for (CVolume* volume : volumes)
        if (!volume->SaveToStream(stream))
            return false;
    return true;
}

// Reads what SaveSection wrote. parse turns one record into a candidate
// (false: a record no scan makes). Each saved volume begins with the
// 512-byte boot sector it was mounted from: mount(candidate) makes the volume
// of a candidate, null when it does not mount as the family, and the saved
// volumes are paired in order with the candidates whose boot sector is theirs
// and that mount, as they were paired when the scan made them. The volume
// then reads its saved form; volumes come back in order, owned by the caller.
template <typename Candidate>
bool LoadSection(Reader* reader, const char* family, int recordSize,
                 const std::function<bool(const char* record, Candidate* candidate)>& parse,
                 const std::function<CVolume*(const Candidate& candidate)>& mount, QVector<Candidate>* candidates,
                 QVector<CVolume*>* volumes, QString* why)
{
    const QString name = QLatin1String(family);
    quint64 size = 0, count = 0, zero = 0, volumeCount = 0;
    if (!reader->Field(&size, 4) || !reader->Field(&count, 4))
        return Fail(why, QStringLiteral("The %1 section ends early").arg(name));
    if (size != quint64(recordSize))
        return Fail(why, QStringLiteral("The %1 section has records of %2 bytes, not %3").arg(name).arg(size).arg(recordSize));
    if (!reader->Fits(count, size))
        return Fail(why, QStringLiteral("The %1 section counts %2 candidates, more than the file holds").arg(name).arg(count));
    QByteArray record(recordSize, '\0');
    for (quint64 i = 0; i < count; ++i) {
        Candidate c;
        if (!reader->Read(quint32(recordSize), record.data()))
            return Fail(why, QStringLiteral("The %1 section ends early").arg(name));
        if (!parse(record.constData(), &c))
            return Fail(why, QStringLiteral("Candidate %1 of the %2 section is damaged").arg(i).arg(name));
        candidates->append(c);
    }
    if (!reader->Field(&zero, 4) || !reader->Field(&volumeCount, 4))
        return Fail(why, QStringLiteral("The %1 section ends early").arg(name));
    if (zero != 0)
        return Fail(why, QStringLiteral("The %1 section is damaged after its candidates").arg(name));
    if (volumeCount > quint64(candidates->size()) || !reader->Fits(volumeCount, kMinVolumeBytes))
        return Fail(why, QStringLiteral("The %1 section counts %2 volumes, more than it can hold").arg(name).arg(volumeCount));

    int next = 0;
    for (quint64 v = 0; v < volumeCount; ++v) {
        QByteArray boot(512, '\0');
        if (!reader->Read(512, boot.data()))
            return Fail(why, QStringLiteral("The %1 section ends early").arg(name));
        CVolume* volume = nullptr;
        while (!volume && next < candidates->size()) {
            const Candidate& c = candidates->at(next++);
            if (c.boot.left(512) == boot)
                volume = mount(c);
        }
        if (!volume)
            return Fail(why, QStringLiteral("Volume %1 of the %2 section is no longer on the device").arg(v).arg(name));
        volumes->append(volume);
        PrefixedStream replay(boot, reader);
        if (!volume->LoadFromStream(&replay, 93)) {
            const QString cause = volume->GetStreamError();
            return Fail(why, QStringLiteral("Volume %1 of the %2 section: %3")
                                 .arg(v)
                                 .arg(name, cause.isEmpty() ? QStringLiteral("damaged") : cause));
        }
    }
    return true;
}

} // namespace DetectorState
