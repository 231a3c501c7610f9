// ReFS table pages: the input is one version-3 page of 64 KiB clusters (or a
// version-1 block when it is 16 KiB long), read as a table, a directory, an
// object table, a bitmap and volume information. Child pages all answer with
// the input itself, so a reference loop is tried too.
#include "Structures/ReFSTables.h"

#include <cstddef>
#include <cstdint>

namespace {

class SelfPages : public ReFSPageSource {
public:
    SelfPages(const QByteArray& page, bool v3) : m_page(page), m_v3(v3) {}
    bool IsVersion3() const override { return m_v3; }
    quint32 ClusterBytes() const override { return 65536; }
    quint32 VolumeSignature() const override { return quint32(m_page.size() > 16 ? quint8(m_page[12]) : 0); }
    void NoteValueInKey() override { m_valueInKey = true; }
    bool ValueInKeySeen() const override { return m_valueInKey; }
    quint64 TranslateCluster(quint64 cluster) const override { return cluster; }
    bool ReadPage(const quint64*, QByteArray* buffer, int* error) override
    {
        *error = 0;
        *buffer = m_page;
        buffer->resize(65536);
        return true;
    }
    quint64 PageBudget() const override { return 64; }

private:
    QByteArray m_page;
    bool m_v3;
    bool m_valueInKey = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    QByteArray page(reinterpret_cast<const char*>(data), int(size));
    const bool v3 = size != 16384;
    page.resize(65536);
    SelfPages pages(page, v3);
    QVector<ReFSTableRef> children, objects;
    QVector<ReFSDirRow> rows;
    QVector<int> skipped;
    if (v3)
        ReFS_ReadDirectoryV3(page, &pages, 0, 0, &children, &rows, &skipped);
    else
        ReFS_ReadDirectoryV1(page, &pages, 0, 0, &children, &rows, &skipped);
    ReFS_ReadObjectTable(page, &pages, 0, 0, &objects);
    QVector<ReFSBitmapRow> bitmap;
    ReFS_ReadBitmapTable(page, &pages, 0, 0, 1u << 20, &bitmap);
    QVector<quint64> containers;
    ReFS_ReadContainerTable(page, &pages, 0, 0, &containers);
    ReFSVolumeInfo info;
    ReFS_ReadVolumeInfo(page, &pages, 0, 0, &info);
    QVector<quint64> checkpoints;
    QVector<ReFSTableRef> refs;
    if (v3) {
        ReFS_ParseSuperblockV3(page, &pages, 30, &checkpoints);
        ReFS_ParseCheckpointV3(page, &pages, 32, &refs);
    } else {
        ReFS_ParseSuperblockV1(page, &pages, 30, &checkpoints);
        ReFS_ParseCheckpointV1(page, &pages, 32, &refs);
    }
    return 0;
}
