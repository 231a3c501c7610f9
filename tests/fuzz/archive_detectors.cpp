// The archive rows' detect functions over an input scanned as a disk of
// 512-byte sectors, every archive type and every kind built on ZIP selected,
// with the recovery program's catalogue (which adds the notes kind).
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
    FileTypes engine(KernelEdition::Recovery);
    engine.BeginScan(&reader, size, 512,
                     {83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  94,  97,  98,  100, 104, 122, 123, 124, 125,
                      126, 139, 140, 141, 164, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 181,
                      187});
    for (size_t sector = 0; sector < size / 512; ++sector)
        engine.ScanSector(sector, reinterpret_cast<const char*>(data) + sector * 512);
    return 0;
}
