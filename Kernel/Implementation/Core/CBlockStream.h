#pragma once

// The kernel's container for its own state and backup files: a fixed header
// chosen by the caller, then independently compressed blocks of at most 1 MiB
// carrying a byte stream. Strictly sequential: no block offsets are kept
// anywhere and nothing seeks inside the compressed part.
//
// Block header (12 bytes, little-endian): compressed length (0 = stored), data
// length (1 to 1 MiB), adler32 of the data. Every block but the last holds a
// full 1 MiB of data.

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class CPlatformFile;

class CBlockStream {
public:
    static const quint32 kBlockCapacity = 1048576;
    static const quint32 kBlockHeaderSize = 12;
    static const int kCompressionLevel = 5;

    struct BlockHeader {
        quint32 compressedLength = 0;
        quint32 dataLength = 0;
        quint32 adler = 0;
        quint32 PayloadLength() const { return compressedLength ? compressedLength : dataLength; }
    };

    // The file is not owned; the caller deletes it after Close.
    explicit CBlockStream(CPlatformFile* file);
    ~CBlockStream();
    CBlockStream(const CBlockStream&) = delete;
    CBlockStream& operator=(const CBlockStream&) = delete;

    CPlatformFile* GetFile() const { return m_file; }

    bool Create(quint32 headerLength, const void* header);
    bool Open(quint32 headerLength, void* header);
    // Read stream without a loaded block only: the rest of the file is read raw
    // from offset on (older layouts without blocks).
    bool SeekRaw(quint64 offset);
    bool Write(quint32 length, const void* bytes);
    bool Read(quint32 length, void* destination);
    bool FlushBlock();
    bool Close(bool deleteFile);

    // One block as it is stored: header and payload. Data that does not shrink
    // under compression is stored as it is.
    static QByteArray EncodeBlock(const void* data, quint32 length);
    // False when a length is out of range (0 data bytes or above 1 MiB).
    static bool ParseBlockHeader(const void* bytes, BlockHeader* header);
    // Restores header.dataLength bytes from the payload into destination;
    // false when the payload does not decode to them or the adler32 differs.
    static bool DecodeBlockPayload(const BlockHeader& header, const void* payload, void* destination);

private:
    bool LoadBlock();
    void SetFileError(int error);

    CPlatformFile* m_file;
    bool m_compressed = false;
    std::unique_ptr<char[]> m_buffer;
    quint32 m_blockSize = 0;
    quint32 m_position = 0;
};

// zlib block calls with a running adler32, for the kernel's own image format.
quint32 Adler32Start();
quint32 Adler32Update(const void* bytes, quint32 length, quint32* running);
// Adds the source to the running adler32, then compresses; the compressed
// length, or 0 when compression fails (a destination too small included).
quint32 CompressBlock(quint8 level, const void* source, quint32 sourceLength, void* destination,
                      quint32 destinationCapacity, quint32* running);
// The uncompressed byte count (added to the running adler32), or 0 on failure
// with the running value unchanged.
quint32 UncompressBlock(const void* source, quint32 sourceLength, void* destination, quint32 destinationCapacity,
                        quint32* running);
