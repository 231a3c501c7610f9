/*
 * Keeps the settings shared by all formatters and starts each with a zeroed boot record that
 * already carries its signature at 510 and 511.
 */
#include "CFormatXXX.h"

#include <cstring>

CFormatXXX::CFormatXXX(CPartition* partition, quint8 clusterShift, const QString& label, bool quick,
                       quint64 hiddenSectors)
    : m_partition(partition), m_clusterShift(clusterShift), m_label(label), m_quick(quick),
      m_hiddenSectors(hiddenSectors)
{
    std::memset(m_bootRecord, 0, sizeof m_bootRecord);
    m_bootRecord[510] = 0x55;
    m_bootRecord[511] = 0xAA;
}

CFormatXXX::~CFormatXXX() = default;
