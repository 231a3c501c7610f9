#pragma once

// Fields of on-disk structures in little- or big-endian order, read from and
// written to a buffer whose length is known. Nothing ever touches a byte past
// the end: a field that does not fit reads as 0 (or is not written) and marks
// the reader or writer, so a decoder checks the length once at the top, or Ok()
// at the end, instead of before every field.

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

#include <cstddef>
#include <cstring>

class ByteReader {
public:
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uchar*>(data)), m_size(data ? size : 0)
    {
    }
    explicit ByteReader(const QByteArray& bytes) : ByteReader(bytes.constData(), size_t(bytes.size())) {}

    size_t Size() const { return m_size; }
    // True when count bytes from offset lie inside the buffer.
    bool Has(size_t offset, size_t count) const { return offset <= m_size && count <= m_size - offset; }
    // False once a read did not fit.
    bool Ok() const { return m_ok; }

    quint8 U8(size_t at) const { return Fits(at, 1) ? m_data[at] : 0; }
    quint16 LE16(size_t at) const { return Fits(at, 2) ? qFromLittleEndian<quint16>(m_data + at) : 0; }
    quint32 LE32(size_t at) const { return Fits(at, 4) ? qFromLittleEndian<quint32>(m_data + at) : 0; }
    quint64 LE64(size_t at) const { return Fits(at, 8) ? qFromLittleEndian<quint64>(m_data + at) : 0; }
    quint16 BE16(size_t at) const { return Fits(at, 2) ? qFromBigEndian<quint16>(m_data + at) : 0; }
    quint32 BE32(size_t at) const { return Fits(at, 4) ? qFromBigEndian<quint32>(m_data + at) : 0; }
    quint64 BE64(size_t at) const { return Fits(at, 8) ? qFromBigEndian<quint64>(m_data + at) : 0; }
    // An unsigned little-endian field of 1 to 8 bytes; another width does not fit.
    quint64 LE(size_t at, size_t bytes) const
    {
        quint64 value = 0;
        if (!Fits(at, bytes) || bytes == 0 || bytes > 8) {
            m_ok = false;
            return 0;
        }
        for (size_t i = bytes; i-- > 0;)
            value = (value << 8) | m_data[at + i];
        return value;
    }
    // True when the count bytes at `at` equal text (no terminator compared).
    bool Equals(size_t at, const char* text, size_t count) const
    {
        return Fits(at, count) && memcmp(m_data + at, text, count) == 0;
    }
    // True when each of the count bytes at `at` is value.
    bool Filled(size_t at, size_t count, quint8 value) const
    {
        if (!Fits(at, count))
            return false;
        for (size_t i = 0; i < count; ++i) {
            if (m_data[at + i] != value)
                return false;
        }
        return true;
    }

    // The count bytes at `at`, as a reader of their own or as bytes; empty
    // when they do not fit.
    ByteReader Slice(size_t at, size_t count) const
    {
        return Fits(at, count) ? ByteReader(m_data + at, count) : ByteReader(nullptr, 0);
    }
    QByteArray Bytes(size_t at, size_t count) const
    {
        return Fits(at, count) ? QByteArray(reinterpret_cast<const char*>(m_data + at), int(count)) : QByteArray();
    }

private:
    bool Fits(size_t at, size_t count) const
    {
        if (Has(at, count))
            return true;
        m_ok = false;
        return false;
    }

    const uchar* m_data;
    size_t m_size;
    mutable bool m_ok = true;
};

class ByteWriter {
public:
    ByteWriter(void* data, size_t size) : m_data(static_cast<uchar*>(data)), m_size(data ? size : 0) {}
    explicit ByteWriter(QByteArray* bytes) : ByteWriter(bytes->data(), size_t(bytes->size())) {}

    // False once a write did not fit; such a write changes nothing.
    bool Ok() const { return m_ok; }

    void PutU8(size_t at, quint8 value)
    {
        if (Fits(at, 1))
            m_data[at] = value;
    }
    void PutLE16(size_t at, quint16 value) { Put(at, 2, value, false); }
    void PutLE32(size_t at, quint32 value) { Put(at, 4, value, false); }
    void PutLE64(size_t at, quint64 value) { Put(at, 8, value, false); }
    void PutBE16(size_t at, quint16 value) { Put(at, 2, value, true); }
    void PutBE32(size_t at, quint32 value) { Put(at, 4, value, true); }
    void PutBE64(size_t at, quint64 value) { Put(at, 8, value, true); }
    // The low `bytes` bytes (1 to 8) of value, least significant first.
    void PutLE(size_t at, size_t bytes, quint64 value)
    {
        if (bytes >= 1 && bytes <= 8)
            Put(at, bytes, value, false);
        else
            m_ok = false;
    }

private:
    bool Fits(size_t at, size_t count)
    {
        if (at <= m_size && count <= m_size - at)
            return true;
        m_ok = false;
        return false;
    }
    void Put(size_t at, size_t bytes, quint64 value, bool bigEndian)
    {
        if (!Fits(at, bytes))
            return;
        for (size_t i = 0; i < bytes; ++i)
            m_data[at + (bigEndian ? bytes - 1 - i : i)] = uchar(value >> (8 * i));
    }

    uchar* m_data;
    size_t m_size;
    bool m_ok = true;
};

// One field of a byte array, bounded like the reader's: 0 past its end.
inline quint16 LE16(const QByteArray& bytes, size_t at) { return ByteReader(bytes).LE16(at); }
inline quint32 LE32(const QByteArray& bytes, size_t at) { return ByteReader(bytes).LE32(at); }
inline quint64 LE64(const QByteArray& bytes, size_t at) { return ByteReader(bytes).LE64(at); }
inline quint16 BE16(const QByteArray& bytes, size_t at) { return ByteReader(bytes).BE16(at); }
inline quint32 BE32(const QByteArray& bytes, size_t at) { return ByteReader(bytes).BE32(at); }
inline quint64 BE64(const QByteArray& bytes, size_t at) { return ByteReader(bytes).BE64(at); }
