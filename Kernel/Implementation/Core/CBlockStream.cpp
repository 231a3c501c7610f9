/*
 * Carries a sequential byte stream over a file in separately checked blocks. Create or Open has to
 * come first, and whether the file is writable decides if Write or Read works. Write fills
 * m_buffer and hands full blocks to FlushBlock and EncodeBlock; Read empties it and refills it
 * through LoadBlock, ParseBlockHeader and DecodeBlockPayload. When writing, m_blockSize is the
 * capacity and m_position the fill level; when reading, they are the length of the loaded block, 0
 * for none, and the place reached in it. The free functions at the end work on single blocks
 * without a stream and keep their checksum with the caller.
 */
#include "CBlockStream.h"

#include "Core/Adler32.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"

#include <cstring>
#include <zlib.h>

namespace {

// Offset all ones: reads continue at the file position, writes append.
const quint64 kCurrentPosition = ~quint64(0);

quint32 Adler32Of(const void* bytes, quint32 length)
{
    return UpdateAdler32(1, bytes, length);
}

}

CBlockStream::CBlockStream(CPlatformFile* file) : m_file(file) {}

CBlockStream::~CBlockStream() = default;

void CBlockStream::SetFileError(int error)
{
    m_file->SetLastError(error);
}

bool CBlockStream::Create(quint32 headerLength, const void* header)
{
    if (!m_file || !m_file->Create())
        return false;
    if (!m_file->Write(0, headerLength, header)) {
        // The error is kept across Close and put back, so that the caller sees why the write
        // failed and not what closing left behind.
        const int error = m_file->GetLastError();
        m_file->Close(true);
        SetFileError(error);
        return false;
    }
    m_compressed = true;
    m_buffer.reset(new char[kBlockCapacity]);
    m_blockSize = kBlockCapacity;
    m_position = 0;
    return true;
}

bool CBlockStream::Open(quint32 headerLength, void* header)
{
    if (!m_file || !m_file->Open(false))
        return false;
    m_file->SetWritable(false);
    if (!m_file->Read(0, headerLength, header)) {
        const int error = m_file->GetLastError();
        m_file->Close(false);
        SetFileError(error);
        return false;
    }
    // No buffer means that no block has been loaded yet, which SeekRaw relies on. The first Read
    // loads one, from the file position the header read has left.
    m_buffer.reset();
    m_blockSize = 0;
    m_position = 0;
    m_compressed = true;
    return true;
}

bool CBlockStream::SeekRaw(quint64 offset)
{
    if (!m_file || m_file->IsWritable() || m_buffer)
        return false;
    m_compressed = false;
    char none = 0;
    // A read of 0 bytes serves only to set the file position, from which Read then continues
    // without block decoding.
    return m_file->Read(offset, 0, &none);
}

bool CBlockStream::Write(quint32 length, const void* bytes)
{
    if (!m_file || !m_file->IsWritable() || !m_buffer)
        return false;
    const char* in = static_cast<const char*>(bytes);
    while (length > 0) {
        // A full block is flushed at once, so there is room whenever the loop starts again. With
        // m_position at 1048000, a write of 1000 bytes puts 576 into this block and 424 into the
        // next.
        const quint32 part = qMin(length, m_blockSize - m_position);
        std::memcpy(m_buffer.get() + m_position, in, part);
        m_position += part;
        in += part;
        length -= part;
        if (m_position == m_blockSize && !FlushBlock())
            return false;
    }
    return true;
}

bool CBlockStream::Read(quint32 length, void* destination)
{
    if (!m_file || m_file->IsWritable())
        return false;
    if (!m_compressed)
        return m_file->Read(kCurrentPosition, length, destination);

    char* out = static_cast<char*>(destination);
    // A request may span several blocks. When a later one fails, the destination already holds the
    // bytes of the earlier ones.
    while (length > 0) {
        if (m_blockSize == 0 && !LoadBlock())
            return false;
        const quint32 part = qMin(length, m_blockSize - m_position);
        std::memcpy(out, m_buffer.get() + m_position, part);
        m_position += part;
        out += part;
        length -= part;
        // The next block is loaded only when more bytes are wanted, so a read that ends exactly
        // with the last block succeeds instead of running into the end of the file.
        if (m_position == m_blockSize)
            m_blockSize = 0;
    }
    return true;
}

bool CBlockStream::LoadBlock()
{
    char headerBytes[kBlockHeaderSize];
    if (!m_file->Read(kCurrentPosition, kBlockHeaderSize, headerBytes))
        return false;
    BlockHeader header;
    // Checked before the allocations below, which keeps both of them within kBlockCapacity
    // whatever the file says.
    if (!ParseBlockHeader(headerBytes, &header)) {
        SetFileError(ErrorCrc);
        return false;
    }

    m_buffer.reset(new char[header.dataLength]);
    m_position = 0;
    m_blockSize = 0; // stays 0 until the block is good, so nothing stale is handed out

    bool ok;
    if (header.compressedLength == 0) {
        ok = m_file->Read(kCurrentPosition, header.dataLength, m_buffer.get());
        // Source and destination are the same here, so the call copies nothing and only compares
        // the checksum.
        ok = ok && DecodeBlockPayload(header, m_buffer.get(), m_buffer.get());
    } else {
        std::unique_ptr<char[]> packed(new char[header.compressedLength]);
        ok = m_file->Read(kCurrentPosition, header.compressedLength, packed.get());
        ok = ok && DecodeBlockPayload(header, packed.get(), m_buffer.get());
    }
    if (!ok) {
        // A short read keeps the file's own error; a bad payload is a data error.
        if (m_file->GetLastError() == 0)
            SetFileError(ErrorCrc);
        return false;
    }
    m_blockSize = header.dataLength;
    return true;
}

// Ends the current block even if it is not full, so a call in the middle of a stream leaves a
// short block there. An empty buffer writes nothing, since a block without data would be refused
// on reading.
bool CBlockStream::FlushBlock()
{
    if (!m_file || !m_buffer || !m_file->IsWritable())
        return false;
    if (m_position == 0)
        return true;
    const QByteArray block = EncodeBlock(m_buffer.get(), m_position);
    // Reset before the write, so after a failure the block's data is dropped and a later Close
    // does not try it again.
    m_position = 0;
    return m_file->Write(kCurrentPosition, quint32(block.size()), block.constData());
}

// Writes out what is still buffered, then closes the file even if that failed; the failed flush
// shows in the result.
bool CBlockStream::Close(bool deleteFile)
{
    if (!m_file)
        return false;
    bool result = true;
    if (m_buffer && m_file->IsWritable() && m_position != 0)
        result = FlushBlock();
    m_buffer.reset();
    m_blockSize = 0;
    m_position = 0;
    if (!m_file->Close(deleteFile))
        return false;
    return result;
}

// Compresses straight into the place behind the header. 100 bytes that shrink to 40 make a block
// of 52 bytes with the lengths 40 and 100; if they do not shrink below the limit, the block has
// 112 bytes and the lengths 0 and 100.
QByteArray CBlockStream::EncodeBlock(const void* data, quint32 length)
{
    QByteArray block(int(kBlockHeaderSize + length), Qt::Uninitialized);
    char* payload = block.data() + kBlockHeaderSize;

    // A destination no larger than the input: output that would not fit fails,
    // so a block never grows and is stored instead.
    uLongf packedLength = length;
    const bool packed = compress2(reinterpret_cast<Bytef*>(payload), &packedLength, static_cast<const Bytef*>(data),
                                  length, kCompressionLevel) == Z_OK;
    quint32 compressedLength = packed ? quint32(packedLength) : 0;
    if (!packed)
        std::memcpy(payload, data, length);

    ByteWriter head(block.data(), kBlockHeaderSize);
    head.PutLE32(0, compressedLength);
    head.PutLE32(4, length);
    head.PutLE32(8, Adler32Of(data, length));
    block.resize(int(kBlockHeaderSize + (packed ? compressedLength : length)));
    return block;
}

bool CBlockStream::ParseBlockHeader(const void* bytes, BlockHeader* header)
{
    const ByteReader p(bytes, kBlockHeaderSize);
    header->compressedLength = p.LE32(0);
    header->dataLength = p.LE32(4);
    header->adler = p.LE32(8);
    return header->dataLength != 0 && header->dataLength <= kBlockCapacity &&
           header->compressedLength <= kBlockCapacity;
}

// The destination must have room for dataLength bytes, which is also the limit given to zlib.
// Fewer bytes than that count as a failure too, and the checksum is taken over the restored data,
// stored or compressed.
bool CBlockStream::DecodeBlockPayload(const BlockHeader& header, const void* payload, void* destination)
{
    if (header.compressedLength != 0) {
        uLongf produced = header.dataLength;
        if (uncompress(static_cast<Bytef*>(destination), &produced, static_cast<const Bytef*>(payload),
                       header.compressedLength) != Z_OK ||
            produced != header.dataLength)
            return false;
    } else if (destination != payload) {
        std::memcpy(destination, payload, header.dataLength);
    }
    return Adler32Of(destination, header.dataLength) == header.adler;
}

quint32 Adler32Start()
{
    return quint32(adler32(0, nullptr, 0));
}

quint32 Adler32Update(const void* bytes, quint32 length, quint32* running)
{
    *running = UpdateAdler32(*running, bytes, length);
    return *running;
}

// The running checksum includes the source even when 0 is returned, so a caller that then stores
// the data uncompressed must not add it a second time.
quint32 CompressBlock(quint8 level, const void* source, quint32 sourceLength, void* destination,
                      quint32 destinationCapacity, quint32* running)
{
    Adler32Update(source, sourceLength, running);
    uLongf outLength = destinationCapacity;
    if (compress2(static_cast<Bytef*>(destination), &outLength, static_cast<const Bytef*>(source), sourceLength,
                  level) != Z_OK)
        return 0;
    return quint32(outLength);
}

quint32 UncompressBlock(const void* source, quint32 sourceLength, void* destination, quint32 destinationCapacity,
                        quint32* running)
{
    // Goes in as the room available and comes back as the number of bytes produced. Data that
    // unpacks to nothing also returns 0, the same as a failure.
    uLongf outLength = destinationCapacity;
    if (uncompress(static_cast<Bytef*>(destination), &outLength, static_cast<const Bytef*>(source), sourceLength) !=
        Z_OK)
        return 0;
    Adler32Update(destination, quint32(outLength), running);
    return quint32(outLength);
}
