// ZFS space-map words replayed into a metaslab window, and the saved volume
// and entry records as a device state file hands them back: whatever reads
// must write again, and read and write once more to the same bytes.
#include "Core/CStateStream.h"
#include "FS/ZFS/ZfsSpaceMaps.h"
#include "FS/ZFS/ZfsState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class ByteStream : public CStateStream {
public:
    explicit ByteStream(const QByteArray& bytes = QByteArray()) : data(bytes) {}
    bool Read(quint32 count, void* buffer) override
    {
        if (count > quint32(data.size() - at))
            return false;
        std::memcpy(buffer, data.constData() + at, count);
        at += int(count);
        return true;
    }
    bool Write(quint32 count, const void* buffer) override
    {
        data.append(static_cast<const char*>(buffer), int(count));
        return true;
    }
    QByteArray data;
    int at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // The first byte picks the metaslab's size in units.
    CExtentList metaslab(0, quint64(1) << (size ? data[0] % 48 : 20));
    if (ZfsParseSpaceMap(bytes.mid(1), &metaslab)) {
        quint64 previousEnd = 0;
        for (const CExtentList::Range& r : metaslab.GetRanges()) {
            if (r.length == 0 || r.start < previousEnd || r.start + r.length > metaslab.GetCount())
                __builtin_trap();
            previousEnd = r.start + r.length + 1;
        }
    }

    {
        ByteStream in(bytes);
        ZfsUberblock ub;
        QVector<CExtentList> lists;
        if (ZfsReadVolumeRecord(in, &ub, &lists)) {
            ByteStream out;
            if (!ZfsWriteVolumeRecord(out, ub, lists)) {
                // Only a range clipped onto the end mark's value cannot be written.
                bool atMark = false;
                for (const CExtentList& list : lists)
                    for (const CExtentList::Range& r : list.GetRanges())
                        atMark = atMark || r.start == 0x6574656C706D6F63ull;
                if (!atMark)
                    __builtin_trap();
                return 0;
            }
            ByteStream again(out.data);
            ZfsUberblock ub2;
            QVector<CExtentList> lists2;
            if (!ZfsReadVolumeRecord(again, &ub2, &lists2) || again.at != out.data.size()
                || ZfsUberblockRecord(ub2) != ZfsUberblockRecord(ub) || lists2.size() != lists.size())
                __builtin_trap();
            for (int i = 0; i < lists.size(); ++i)
                if (!lists[i].IsEqual(lists2[i]))
                    __builtin_trap();
        }
    }
    {
        ByteStream in(bytes);
        ZfsDnode dn;
        QVector<ZfsBlockPointer> blocks;
        if (ZfsReadEntryRecord(in, &dn, &blocks)) {
            if (dn.pointerCount > 3)
                __builtin_trap();
            for (const ZfsBlockPointer& bp : blocks)
                if (bp.dvaCount > 3 || bp.vdev[0] < 0)
                    __builtin_trap();
            // Bytes of the bonus buffer past its length are not kept; the
            // second write must give the first's bytes.
            ByteStream out;
            if (!ZfsWriteEntryRecord(out, dn, blocks) || out.data.size() != in.at)
                __builtin_trap();
            ZfsDnode dn2;
            QVector<ZfsBlockPointer> blocks2;
            ByteStream again(out.data), out2;
            if (!ZfsReadEntryRecord(again, &dn2, &blocks2) || !ZfsWriteEntryRecord(out2, dn2, blocks2)
                || out2.data != out.data)
                __builtin_trap();
        }
    }
    return 0;
}
