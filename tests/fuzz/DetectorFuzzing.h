#pragma once

// What the detector fuzz targets share: the input scanned as a disk of
// 512-byte sectors through one engine with the given catalogue rows.

#include "Core/FileTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace DetectorFuzzing {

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

// Inputs are cut to whole sectors and to 4 MiB.
inline void ScanAsDisk(const uint8_t* data, size_t size, KernelEdition edition, const QVector<int>& types)
{
    size -= size % 512;
    if (size == 0 || size > (1u << 22))
        return;
    Memory reader(data, size);
    FileTypes engine(edition);
    engine.BeginScan(&reader, size, 512, types);
    for (size_t sector = 0; sector < size / 512; ++sector)
        engine.ScanSector(sector, reinterpret_cast<const char*>(data) + sector * 512);
}

} // namespace DetectorFuzzing
