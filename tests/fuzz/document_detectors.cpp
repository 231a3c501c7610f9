// The document and text rows' detect functions over an input scanned as a
// disk of 512-byte sectors, every document and text type selected.
#include "Core/FileTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class Memory : public FileTypesBase {
public:
    Memory(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override
    {
        *failed = offset > m_size || length > m_size - offset;
        if (!*failed && length)
            std::memcpy(buffer, m_data + offset, length);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size -= size % 512;
    if (size == 0 || size > (1u << 22))
        return 0;
    Memory reader(data, size);
    FileTypes engine;
    engine.BeginScan(&reader, size, 512,
                     {78, 79, 80, 82, 93, 96, 99, 101, 102, 103, 105, 106, 113, 114, 115, 116,
                      132, 146, 148, 151, 152, 153, 154, 158, 163, 180, 182, 183, 184, 185, 186});
    for (size_t sector = 0; sector < size / 512; ++sector)
        engine.ScanSector(sector, reinterpret_cast<const char*>(data) + sector * 512);
    return 0;
}
