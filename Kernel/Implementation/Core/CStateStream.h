#pragma once

// Sequential byte stream of a device state file, as volumes, entries and data
// handles read and write their saved forms. The state file's compressed block
// stream implements it; tests use a memory buffer.

#include <QtGlobal>

class CStateStream {
public:
    virtual ~CStateStream() {}
    // Both fail (false) unless all count bytes were transferred.
    virtual bool Read(quint32 count, void* buffer) = 0;
    virtual bool Write(quint32 count, const void* buffer) = 0;
};

// Little-endian fields of the saved forms.
namespace StateBytes {

inline void Put(char* at, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

inline quint64 Get(const char* at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint64(quint8(at[i])) << (8 * i);
    return value;
}

} // namespace StateBytes
