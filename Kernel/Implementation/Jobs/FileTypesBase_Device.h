#pragma once

// The signature engine's reader and sink over a device scan: found files and
// internal errors go to the scanner. Small reads are served from a few cached
// blocks of the device read whole, so that an analyser walking a file a few
// bytes at a time costs one device read per block, not one per call; reads
// the cache cannot serve (past the end, failed blocks, large ones) go through
// the scanner, which asks about read errors.

#include "Scan/FileTypes.h"

#include <cstddef>

class CScanner;

class FileTypesBase_Device : public FileTypesBase {
public:
    explicit FileTypesBase_Device(CScanner* scanner);
    ~FileTypesBase_Device() override;
    FileTypesBase_Device(const FileTypesBase_Device&) = delete;
    FileTypesBase_Device& operator=(const FileTypesBase_Device&) = delete;

    bool Read(quint64 offset, quint32 length, char* buffer, bool* failed) override;
    void ReportFile(unsigned typeIndex, quint64 firstSector, quint64 size, const quint64* runs, const QString& name,
                    const QDateTime& created) override;
    bool ReportError(quint64 offset) override;
    void ReportNotice(quint64 offset, const QString& text) override;

    static const quint32 kBlockBytes = 64 * 1024;
    static const int kBlocks = 16;

protected:
    // Whole sectors into a cached block; false when they do not read.
    virtual bool ReadBlock(quint64 sector, quint32 count, char* buffer);
    // What the cache cannot serve: through the scanner, which asks about errors.
    virtual bool ReadUncached(quint64 offset, quint32 length, char* buffer, bool* failed);

private:
    bool ReadCached(quint64 offset, quint32 length, char* buffer);
    // The slot holding the block at that byte offset, loaded when missing; -1 when it does not read.
    int Block(quint64 blockOffset);

    CScanner* m_scanner;
    struct Slot {
        quint64 offset = ~quint64(0);
        quint32 bytes = 0;
        quint64 used = 0;
    } m_slots[kBlocks];
    // The blocks' bytes, slot i at i * kBlockBytes: one array from the pool's
    // huge pages, so the first loads do not fault in 4 KiB at a time.
    char* m_blocks = nullptr;
    std::size_t m_blocksGranted = 0;
    quint64 m_clock = 0;
};
