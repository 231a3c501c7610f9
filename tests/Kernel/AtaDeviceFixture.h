#pragma once

// A physical disk for the identity, S.M.A.R.T. and hidden-area tests: its
// sectors live in the fake file backend and its ATA commands reach an
// in-memory drive.

#include "AtaTestBlocks.h"
#include "DeviceTestDoubles.h"

#include "CDevice.h"
#include "Platform/AtaTransportFake.h"
#include "Platform/CPlatformFile.h"
#include "Platform/FakeFileBackend.h"
#include "Root/CRoot.h"

#include <gtest/gtest.h>

struct AtaDeviceFixture : ::testing::Test {
    Platform::FakeFileBackend files;
    Platform::FakeAtaTransport drive;
    Platform::IAtaTransport* previous = nullptr;
    CRoot* root = new CRoot;
    PlatformDeviceInfo info = MakeInfo(0, PlatformClassPhysicalDrive, 64);

    void SetUp() override
    {
        previous = Platform::SetAtaTransport(&drive);
        drive.identify = MakeIdentify();
        files.Add(QStringLiteral("disk0"), QByteArray(64 * 512, '\0'));
        files.MapDeviceName(DiskName(), QStringLiteral("disk0"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(root->DeleteIfIdle());
        Platform::SetAtaTransport(previous);
    }
    static QString DiskName() { return QStringLiteral("\\\\.\\PhysicalDrive0"); }

    // The device over the disk; construction already asks the drive for its identity.
    CDevice* Open()
    {
        PlatformDeviceInfo copy = info;
        copy.handle = new CPlatformFile(root, DiskName(), PlatformFileDevice);
        auto* device = new CDevice(root, copy);
        root->AddDevice(device);
        return device;
    }
    // An image device: no platform handle, so no ATA path.
    CDevice* OpenImage()
    {
        auto* device = new CDevice(root, MakeInfo(1, PlatformClassPhysicalDrive, 64, StorageKindRawImage),
                                   new DataImageHandle(64));
        root->AddDevice(device);
        return device;
    }
};

// A S.M.A.R.T. or DCO block with its checksum.
inline QByteArray Checksummed(const QByteArray& block)
{
    return Platform::FakeAtaTransport::WithChecksum(block);
}
