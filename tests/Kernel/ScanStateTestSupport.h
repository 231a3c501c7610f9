#pragma once

// Scan state files as tests read and craft them: the stored header and the
// stream behind it uncompressed, written back as the kernel stores them,
// and a found volume with its tree as listing lines.

#include "CEntry.h"
#include "CVolume.h"
#include "Core/CBlockStream.h"
#include "FileSystemFixtures.h"
#include "KernelEnums.h"
#include "Structures/DeviceStateHeader.h"
#include "VolumeFixtures.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ScanStateTest {

// The header as stored and the stream behind it, uncompressed.
inline QByteArray Plain(const QString& path, int headerSize = DeviceStateHeader::kSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray raw = file.readAll();
    QByteArray plain = raw.left(headerSize);
    for (int at = headerSize; at + int(CBlockStream::kBlockHeaderSize) <= raw.size();) {
        CBlockStream::BlockHeader block;
        if (!CBlockStream::ParseBlockHeader(raw.constData() + at, &block))
            return QByteArray();
        at += int(CBlockStream::kBlockHeaderSize);
        QByteArray data(int(block.dataLength), '\0');
        if (at + int(block.PayloadLength()) > raw.size()
            || !CBlockStream::DecodeBlockPayload(block, raw.constData() + at, data.data()))
            return QByteArray();
        plain += data;
        at += int(block.PayloadLength());
    }
    return plain;
}

// Writes a header and stream as the kernel stores them.
inline void WritePlain(const QString& path, const QByteArray& plain, int headerSize = DeviceStateHeader::kSize)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(plain.left(headerSize));
    for (int at = headerSize; at < plain.size(); at += int(CBlockStream::kBlockCapacity)) {
        const int length = qMin(plain.size() - at, int(CBlockStream::kBlockCapacity));
        file.write(CBlockStream::EncodeBlock(plain.constData() + at, quint32(length)));
    }
}

// "r path size md5" and "d path size" lines of the entries below the folder.
inline void ListTree(CEntry* folder, const QString& prefix, QStringList* lines)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        auto* child = static_cast<CEntry*>(folder->GetChild(i));
        const QString path = prefix + child->GetDisplayName();
        const bool isFolder = child->GetAttributes() & AttrDirectory;
        *lines << QStringLiteral("  %1 %2 %3 %4")
                      .arg(isFolder ? "d" : "r", path)
                      .arg(child->GetTotalSize())
                      .arg(QString::fromLatin1(isFolder ? QByteArray() : FsFixtures::Md5(FsFixtures::ReadEntry(child))));
        if (isFolder && !(child->GetAttributes() & (AttrNotPublic | AttrVirtual)))
            ListTree(child, path + QLatin1Char('/'), lines);
    }
}

// A found volume's line (its first sector padded to firstWidth) and its tree's.
inline QStringList VolumeLines(CVolume* volume, int firstWidth = 0)
{
    quint64 passed = 0, made = 0;
    const int grade = volume->GetQualityGrade(&passed, &made);
    QStringList lines;
    lines << QStringLiteral("volume %1 +%2 kind %3 '%4' grade %5 checks %6/%7")
                 .arg(volume->GetFirstSector(), firstWidth)
                 .arg(volume->GetTotalSectors())
                 .arg(volume->GetFileSystemType())
                 .arg(volume->GetLabel())
                 .arg(grade)
                 .arg(passed)
                 .arg(made);
    if (volume->GetRootEntry())
        ListTree(volume->GetRootEntry(), QString(), &lines);
    return lines;
}

} // namespace ScanStateTest
