#include "VmdkSparseHeader.h"

#include "ByteReader.h"

namespace {

// Line-break test and redundant grain tables: what a hosted extent carries.
constexpr quint32 kFlagsHosted = 3;
constexpr quint32 kFlagsCompressed = 0x30000;

bool MagicIs(const ByteReader& p)
{
    const char magic[] = "KDMV";
    for (size_t i = 0; i < 4; ++i) {
        const quint8 c = p.U8(i);
        if ((c >= 'a' && c <= 'z' ? c - 32 : c) != quint8(magic[i]))
            return false;
    }
    return true;
}

} // namespace

VmdkHeaderProblem DecodeVmdkSparseHeader(const void* data, size_t size, VmdkSparseHeader* out)
{
    const ByteReader p(data, size);
    VmdkSparseHeader h;
    h.version = p.LE32(4);
    h.flags = p.LE32(8);
    h.capacity = p.LE64(12);
    h.grainSectors = p.LE64(20);
    h.descriptorSector = p.LE64(28);
    h.descriptorSectors = p.LE64(36);
    h.tableEntries = p.LE32(44);
    h.redundantDirectorySector = p.LE64(48);
    h.directorySector = p.LE64(56);
    h.unclean = p.U8(72) != 0;
    h.compression = p.LE16(77);
    *out = h;
    if (size < size_t(Vmdk::kHeaderSize) || !MagicIs(p))
        return VmdkHeaderProblem::NotSparse;
    if (h.compression != 0 || (h.flags & kFlagsCompressed))
        return VmdkHeaderProblem::Compressed;
    if (h.version != 1)
        return VmdkHeaderProblem::Version;
    const quint64 grain = h.grainSectors;
    if (h.flags != kFlagsHosted || h.capacity == 0 || grain < 16 || (grain & (grain - 1)) != 0 ||
        h.tableEntries != Vmdk::kTableEntries || h.redundantDirectorySector == 0 || h.directorySector == 0)
        return VmdkHeaderProblem::Invalid;
    if (grain > (quint64(1) << Vmdk::kMaxGrainShift))
        return VmdkHeaderProblem::GrainTooLarge;
    if (h.unclean)
        return VmdkHeaderProblem::Unclean;
    return VmdkHeaderProblem::None;
}
