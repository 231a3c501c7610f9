#include "ByteOrder.h"

#include <cstring>
#include <utility>

float readFloatBE(const QByteArray& bytes, bool)
{
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | (i < bytes.size() ? quint8(bytes.at(i)) : 0u);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void swapBytePairs(void* buffer, int length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (int i = 0; i + 1 < length; i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}
