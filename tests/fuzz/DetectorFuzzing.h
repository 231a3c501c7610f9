#pragma once

// What the detector fuzz targets share: the input scanned as a disk of
// 512-byte sectors through one engine with the given catalogue rows, sector by
// sector and again in blocks, which must find the same files.

#include "Scan/FileTypes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

    void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64*, const QString&,
                    const QDateTime&) override
    {
        found.push_back({typeIndex, firstSector, size});
    }
    std::vector<std::array<quint64, 3>> found;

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
    {
        FileTypes engine(edition);
        engine.BeginScan(&reader, size, 512, types);
        for (size_t sector = 0; sector < size / 512; ++sector)
            engine.ScanSector(sector, reinterpret_cast<const char*>(data) + sector * 512);
    }
    // Fed in blocks of uneven sizes, the engine must find the same files.
    // Each block is a copy of its own, freed once the call returns: a read
    // past it, or of it after the call, is caught; a single sector is given
    // to ScanSector.
    Memory blocks(data, size);
    {
        FileTypes engine(edition);
        engine.BeginScan(&blocks, size, 512, types);
        const size_t sizes[] = {2, 1, 3, 1, 64, 1, 130, 1, 257, 1};
        for (size_t sector = 0, k = 0; sector < size / 512; ++k) {
            const size_t count = std::min(sizes[k % 10], size / 512 - sector);
            const std::vector<char> block(data + sector * 512, data + (sector + count) * 512);
            // Single sectors go the other way in, after a block.
            if (count == 1)
                engine.ScanSector(sector, block.data());
            else
                engine.ScanSectors(sector, block.data(), count, 512);
            sector += count;
        }
    }
    if (blocks.found != reader.found)
        __builtin_trap();
}

} // namespace DetectorFuzzing
