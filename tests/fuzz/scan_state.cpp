// The scan state file's loader over a small zeroed disk (6000 sectors of 512
// bytes): whatever the file holds, it gives a scanner or a reason, never a
// crash, a hang or an allocation the file's size does not back.
//
// The input is the file uncompressed, so that the mutations land on the
// fields: byte 0 is a flag, then the 93-byte header and the stream. With
// flag bit 0 the rest is written as it is (the block layer is fuzzed too);
// otherwise the stream is packed into blocks as the kernel stores it.
#include "FuzzImage.h"

#include "CDevice.h"
#include "CScanner.h"
#include "Core/CBlockStream.h"
#include "Root/CRoot.h"
#include "Structures/DeviceStateHeader.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>
#include <unistd.h>

using namespace FuzzImage;

namespace {

constexpr quint64 kSectors = 6000;

CDevice* Disk()
{
    static CDevice* device = [] {
        auto* root = new CRoot;
        const quint64 bytes = kSectors * 512;
        void* mapped =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        const PlatformDeviceInfo info = DiskInfo(9);
        return new CDevice(root, info, new SparseImageHandle(static_cast<char*>(mapped), bytes, 9));
    }();
    return device;
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4 * 1024 * 1024)
        return 0;
    static const QString path = QStringLiteral("/tmp/fuzz-scan-state-%1.state").arg(getpid());
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const int length = int(size - 1);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        if (data[0] & 1 || length <= DeviceStateHeader::kSize) {
            file.write(bytes, length);
        } else {
            file.write(bytes, DeviceStateHeader::kSize);
            for (int at = DeviceStateHeader::kSize; at < length; at += int(CBlockStream::kBlockCapacity)) {
                const int part = qMin(length - at, int(CBlockStream::kBlockCapacity));
                file.write(CBlockStream::EncodeBlock(bytes + at, quint32(part)));
            }
        }
    }
    QByteArray client;
    QString why;
    int error = 0;
    std::unique_ptr<CScanner> scanner(CScanner::LoadState(Disk(), path, &client, &why, &error));
    if (scanner) {
        for (unsigned i = 0; i < scanner->GetFoundFileCount(); ++i)
            scanner->GetFoundFile(i, nullptr, nullptr);
        for (unsigned i = 0; i < scanner->GetFoundVolumeCount(); ++i)
            if (CVolume* volume = scanner->GetFoundVolume(int(i)))
                Walk(volume);
    } else if (why.isEmpty()) {
        __builtin_trap();   // a refusal always says why
    }
    return 0;
}
