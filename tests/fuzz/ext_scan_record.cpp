// The Ext search's saved scan record and geometry head, as a device state
// file hands them back.
#include "FS/Ext/ExtScanRecord.h"
#include "Core/CStateStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Feeds the input to the two Ext loaders through a read-only in-memory stream. A scan record and a
// geometry head are each read from the first byte.
class BufferStream : public CStateStream {
public:
    BufferStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(quint32 count, void* buffer) override
    {
        // m_at never passes m_size, so the subtraction cannot wrap. A refused read copies nothing
        // and leaves the position alone.
        if (count > m_size - m_at)
            return false;
        std::memcpy(buffer, m_data + m_at, count);
        m_at += count;
        return true;
    }
    bool Write(quint32, const void*) override { return false; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        BufferStream stream(data, size);
        ExtScanRecord record;
        Ext234_LoadScanRecord(record, &stream);
    }
    // A second stream, since the first one's position has moved.
    BufferStream head(data, size);
    ExtGeometry geometry;
    Ext234_LoadGeometryHead(geometry, &head);
    return 0;
}
