/*
 * Feeds the signature engine from a device and passes its finds, notices and errors to the
 * scanner. Requests of up to one block try the cache first; one that the cache refuses goes whole
 * to ReadUncached, even if some of its bytes were already copied. No lock guards the slots or the
 * clock, so calls on one object must not overlap.
 */
#include "FileTypesBase_Device.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/EntryPool.h"

#include <cstring>

FileTypesBase_Device::FileTypesBase_Device(CScanner* scanner) : m_scanner(scanner) {}

FileTypesBase_Device::~FileTypesBase_Device() { EntryPool::ReleaseArray(m_blocks, m_blocksGranted); }

bool FileTypesBase_Device::Read(quint64 offset, quint32 length, char* buffer, bool* failed)
{
    if (length <= kBlockBytes && ReadCached(offset, length, buffer)) {
        *failed = false;
        return true;
    }
    return ReadUncached(offset, length, buffer, failed);
}

bool FileTypesBase_Device::ReadUncached(quint64 offset, quint32 length, char* buffer, bool* failed)
{
    return m_scanner->Read(offset, length, buffer, failed);
}

bool FileTypesBase_Device::ReadBlock(quint64 sector, quint32 count, char* buffer)
{
    int error = 0;
    return m_scanner->GetDevice()->ReadSectors(sector, count, buffer, &error);
}

void FileTypesBase_Device::ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs,
                                      const QString& name, const QDateTime& created)
{
    m_scanner->AddFoundFile(typeIndex, firstSector, size, runs, name, created);
}

void FileTypesBase_Device::ReportNotice(quint64 offset, const QString& text)
{
    m_scanner->ReportNotice(offset, text);
}

bool FileTypesBase_Device::ReportError(quint64 offset)
{
    return m_scanner->ReportError(offset);
}

bool FileTypesBase_Device::ReadCached(quint64 offset, quint32 length, char* buffer)
{
    CDevice* device = m_scanner->GetDevice();
    if (!device || length == 0)
        return false;
    const quint64 total = device->GetTotalSize();
    if (offset >= total || length > total - offset)
        return false;
    quint32 done = 0;
    while (done < length) {
        const quint64 at = offset + done;
        const quint64 blockOffset = at - at % kBlockBytes;
        const int slot = Block(blockOffset);
        if (slot < 0)
            return false;
        const quint32 inBlock = quint32(at - blockOffset);
        // A request may straddle blocks: 10 bytes at offset 65530 take 6 from the end of block 0,
        // then 4 from the block at 65536. The range check above keeps inBlock below the slot's
        // byte count, so the subtraction cannot wrap even in a short last block.
        const quint32 piece = qMin(length - done, m_slots[slot].bytes - inBlock);
        memcpy(buffer + done, m_blocks + size_t(slot) * kBlockBytes + inBlock, piece);
        done += piece;
    }
    return true;
}

int FileTypesBase_Device::Block(quint64 blockOffset)
{
    // The victim is the slot with the smallest use stamp. Unfilled slots still hold 0 while the
    // clock's first stamp is 1, so they are taken before any loaded block is dropped.
    int victim = 0;
    for (int i = 0; i < kBlocks; ++i) {
        if (m_slots[i].offset == blockOffset) {
            m_slots[i].used = ++m_clock;
            return i;
        }
        if (m_slots[i].used < m_slots[victim].used)
            victim = i;
    }
    CDevice* device = m_scanner->GetDevice();
    const quint32 sectorSize = device->GetSectorSize();
    const quint64 total = device->GetTotalSize();
    const quint32 bytes = quint32(qMin<quint64>(kBlockBytes, total - blockOffset));
    if (!m_blocks)
        m_blocks = static_cast<char*>(EntryPool::AllocateArray(size_t(kBlocks) * kBlockBytes, &m_blocksGranted));
    Slot& slot = m_slots[victim];
    // The slot is disowned before its bytes are overwritten, so a failed read cannot leave the old
    // offset over damaged contents. The marker matches no request, since block offsets are
    // multiples of kBlockBytes.
    slot.offset = ~quint64(0);
    // Whole sectors: a block ends on a sector boundary unless the device does.
    const quint32 sectors = (bytes + sectorSize - 1) / sectorSize;
    if (!ReadBlock(blockOffset / sectorSize, sectors, m_blocks + size_t(victim) * kBlockBytes))
        return -1;
    slot.offset = blockOffset;
    slot.bytes = bytes;
    slot.used = ++m_clock;
    return victim;
}
