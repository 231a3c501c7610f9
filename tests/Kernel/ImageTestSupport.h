#pragma once

// Shared pieces of the image handle tests: the qemu-made fixtures, byte
// helpers, whole-image comparison against a raw reference, and a tool runner.

#include "Images/CImageHandle.h"
#include "TestUtil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

#include <cstring>

#include <unistd.h>
#include <functional>
#include <vector>

namespace ImageTest {

// Runs a program; its exit code (-1 when it did not run), output into *output.
inline int RunTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline bool HaveQemu()
{
    return !QStandardPaths::findExecutable(QStringLiteral("qemu-img")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("qemu-io")).isEmpty();
}

// Folder of the qemu-made images; empty when they could not be made.
inline QString FixtureDir()
{
    static const QString dir = [] {
        if (!HaveQemu())
            return QString();
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/image-fixtures");
        if (RunTool(QStringLiteral("bash"), {QStringLiteral(TEST_SOURCE_DIR "/fixtures/make_images.sh"), out}) != 0)
            return QString();
        return out;
    }();
    return dir;
}

// Path of a built fixture, or empty when it is missing.
inline QString Fixture(const QString& name)
{
    const QString dir = FixtureDir();
    if (dir.isEmpty() || !QFile::exists(dir + QLatin1Char('/') + name))
        return QString();
    return dir + QLatin1Char('/') + name;
}

#define REQUIRE_FIXTURE(var, name)                                                                  \
    const QString var = ImageTest::Fixture(QStringLiteral(name));                                   \
    TOOLKIT_REQUIRE(!var.isEmpty(), "qemu-img is not available or could not build " name)

inline bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool CopyFile(const QString& from, const QString& to)
{
    return RunTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), from, to}) == 0;
}

inline void PutBE(QByteArray& b, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((value >> (8 * (size - 1 - i))) & 0xFF);
}

inline void PutLE(QByteArray& b, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
}

inline void PutText(QByteArray& b, int at, const char* text)
{
    for (int i = 0; text[i]; ++i)
        b[at + i] = text[i];
}

// Reads the whole image through the handle in large requests and compares it
// with the raw reference file; the first differing sector, or -1 when equal.
// Holes of the sparse reference are compared with zeros without reading them.
inline qint64 FirstDifference(CImageHandle* handle, const QString& rawPath)
{
    QFile raw(rawPath);
    if (!raw.open(QIODevice::ReadOnly) || quint64(raw.size()) != handle->GetTotalSectors() * 512)
        return -2;
    const int fd = raw.handle();
    const quint32 chunk = 16384;
    QByteArray ours(int(chunk * 512), '\0');
    std::vector<char> theirs(size_t(chunk) * 512);
    const QByteArray zeros(int(chunk * 512), '\0');
    for (quint64 sector = 0; sector < handle->GetTotalSectors(); sector += chunk) {
        const quint32 count = quint32(qMin<quint64>(chunk, handle->GetTotalSectors() - sector));
        const size_t bytes = size_t(count) * 512;
        int error = 0;
        if (!handle->ReadWrite(true, sector, count, ours.data(), &error))
            return qint64(sector);
        const off_t data = ::lseek(fd, off_t(sector * 512), SEEK_DATA);
        const char* expected = zeros.constData();
        if (data >= 0 && quint64(data) < sector * 512 + bytes) {
            if (::pread(fd, theirs.data(), bytes, off_t(sector * 512)) != ssize_t(bytes))
                return -3;
            expected = theirs.data();
        }
        if (std::memcmp(ours.constData(), expected, bytes) != 0) {
            for (quint32 i = 0; i < count; ++i)
                if (std::memcmp(ours.constData() + i * 512, expected + i * 512, 512) != 0)
                    return qint64(sector + i);
        }
    }
    return -1;
}

// Applies one write to the handle and to a raw copy at the same place.
inline bool WriteBoth(CImageHandle* handle, QFile* raw, quint64 sector, const QByteArray& data)
{
    int error = 0;
    if (!handle->ReadWrite(false, sector, quint32(data.size() / 512), const_cast<char*>(data.constData()), &error))
        return false;
    return raw->seek(qint64(sector * 512)) && raw->write(data) == data.size();
}

inline QByteArray Pattern(int sectors, int seed)
{
    QByteArray data(sectors * 512, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i / 512 + seed) * 31 + i % 251);
    return data;
}

} // namespace ImageTest
