#pragma once

// A fake machine with one disk of each kind (AHCI SATA, NVMe, USB stick, SAS,
// virtio), their controllers, firmware texts, processors, memory, mounts and
// udev records, and the inventory source over it.

#include "FakeSystemTree.h"

#include "InventorySource.h"
#include "platform/InventorySystem.h"

#include "Kernel/StorageEnumerator.h"

#include <QTemporaryDir>

namespace HardwareTest {

using namespace Hardware;

inline const QString kPci = QStringLiteral("sys/devices/pci0000:00/");

// Names of our own making in the layout of the PCI name list.
inline const QByteArray kPciIds = "# fake list\n"
                           "1a01  Example Silicon\n"
                           "\t2922  Six-port SATA AHCI Controller\n"
                           "\t\t1af4 1100  Sub-device line\n"
                           "\t5400  Eight-lane NVMe Controller\n"
                           "1a02  Example Host Adapters\n"
                           "\t0097  SAS3008 Fusion Adapter\n"
                           "1af4  Example Virtual Devices\n"
                           "\t1001  Virtio block device\n"
                           "C 01  Mass storage controller\n"
                           "\t06  SATA controller\n";

// A machine with one disk of each kind, their controllers, firmware texts,
// processors, memory, mounts and udev records.
inline void buildMachine(const FakeSystemTree& t)
{
    // AHCI: disk sda on the first ATA port, two partitions.
    t.pciFunction(kPci + "0000:00:1f.2", 0x010601, 0x1a01, 0x2922, 0x1af4, 0x1100, 0x02, "ahci");
    const QString ata = kPci + "0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    t.scsiDevice(ata, "ATA     ", "Example SSD 870  ", "2B6Q");
    t.disk({ata, "sda", 8, 0, 1953525168, 512, false, 2, {}});
    t.file("sys/class/scsi_host/host0/proc_name", "ahci");
    t.file("run/udev/data/b8:0", "E:ID_SERIAL_SHORT=S5SSNF0R123456\nE:ID_BUS=ata\n");
    t.file("run/udev/data/b8:1", "E:ID_FS_LABEL=EFI\\x20SYSTEM\nE:ID_FS_UUID=ABCD-1234\nE:ID_FS_TYPE=vfat\n");
    t.file("run/udev/data/b8:2", "E:ID_FS_LABEL=root\nE:ID_FS_UUID=0d6c7e3a-52bc-4b6a-9d9a-3c1d6f0e2a11\n");

    // NVMe: controller nvme0 with namespace 1, 4096-byte sectors.
    t.pciFunction(kPci + "0000:00:01.0/0000:01:00.0", 0x010802, 0x1a01, 0x5400, 0x1a01, 0x0001, 0x01, "nvme");
    const QString nvme = kPci + "0000:00:01.0/0000:01:00.0/nvme/nvme0";
    t.file(nvme + "/model", "Example NVMe 1TB                        ");
    t.file(nvme + "/serial", "NV0123456789        ");
    t.file(nvme + "/firmware_rev", "1B2QEXM7");
    t.file(nvme + "/state", "live");
    t.disk({nvme, "nvme0n1", 259, 0, 2000409264, 4096, false, 1, {}});
    t.file(nvme + "/nvme0n1/nsid", "1");

    // USB stick behind a USB host controller (not a storage controller).
    t.pciFunction(kPci + "0000:00:14.0", 0x0c0330, 0x1a01, 0x1111, 0, 0, 0x10, "xhci_hcd");
    const QString usb = kPci + "0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0";
    t.scsiDevice(usb, "Example ", "Flash Drive     ", "1100");
    t.disk({usb, "sdb", 8, 16, 60437492, 512, true, 1, {}});
    t.file("run/udev/data/b8:16", "E:ID_SERIAL_SHORT=4C530001230516115263\nE:ID_BUS=usb\n");

    // SAS: an HBA whose disk sits at target 1 of its first port.
    t.pciFunction(kPci + "0000:00:03.0/0000:03:00.0", 0x010700, 0x1a02, 0x0097, 0x1a02, 0x30e0, 0x02, "mpt3sas");
    const QString sas = kPci + "0000:00:03.0/0000:03:00.0/host2/port-2:0/end_device-2:0/target2:0:1/2:0:1:0";
    t.scsiDevice(sas, "EXAMPLE ", "ST4000NM0025    ", "E003");
    t.file(sas + "/sas_address", "0x5000c500a1b2c3d4");
    t.disk({sas, "sdc", 8, 32, 7814037168, 512, false, 0, {}});
    t.dir("sys/class/sas_host/host2");
    t.file("run/udev/data/b8:32", "E:ID_SERIAL_SHORT=ZC1ABCDE\n");

    // virtio: no SCSI address, no model of its own.
    t.pciFunction(kPci + "0000:00:02.0", 0x010000, 0x1af4, 0x1001, 0x1af4, 0x0002, 0x00, "virtio-pci");
    const QString virtio = kPci + "0000:00:02.0/virtio1";
    t.file(virtio + "/vendor", "0x1af4");
    t.disk({virtio, "vda", 254, 0, 41943040, 512, false, 1, {}});
    t.file(virtio + "/block/vda/serial", "VIRTIO-SERIAL-1");

    // A storage controller without a driver, and an image attached as a loop device.
    t.pciFunction(kPci + "0000:00:1f.3", 0x010400, 0x1a01, 0x7777, 0, 0, 0x01, QString());
    t.file("sys/devices/virtual/block/loop0/loop/backing_file", "/home/u/image.raw");
    t.file("sys/devices/virtual/block/loop0/size", "2048");
    t.link("sys/block/loop0", "sys/devices/virtual/block/loop0");

    const QString dmi = QStringLiteral("sys/devices/virtual/dmi/id/");
    for (const auto& [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"bios_vendor", "Example Firmware Inc."}, {"bios_version", "F.10"}, {"bios_date", "04/12/2019"},
             {"bios_release", "5.17"}, {"ec_firmware_release", "1.4"}, {"sys_vendor", "Example Computers"},
             {"product_name", "Model 7"}, {"product_family", "Sevens"}, {"product_sku", "SKU-7"},
             {"chassis_type", "10"}, {"board_vendor", "Example Boards"}, {"board_name", "B-700"},
             {"board_version", "1.0"}})
        t.file(dmi + QLatin1String(name), value);
    t.link("sys/class/dmi/id", "sys/devices/virtual/dmi/id");
    t.file("sys/firmware/dmi/tables/smbios_entry_point", QByteArray("_SM3_\x18\x18\x03\x04\x01\x00", 11), false);

    QByteArray cpuinfo;
    for (int i = 0; i < 4; ++i)
        cpuinfo += "processor\t: " + QByteArray::number(i) + "\nvendor_id\t: Example\nmodel name\t: Example CPU "
                   + QByteArray(i < 2 ? "A" : "B") + " @ 3.00GHz\nphysical id\t: " + QByteArray::number(i / 2)
                   + "\nflags\t\t: fpu vme hypervisor sse2\n\n";
    t.file("proc/cpuinfo", cpuinfo, false);
    t.file("proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1234 kB\n", false);
    t.file("proc/self/mountinfo",
           "21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
           "22 21 0:5 / /dev rw - devtmpfs udev rw\n"
           "23 21 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
           "24 21 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
           "25 21 8:17 / /media/u/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
           "26 21 0:30 / /tmp rw - tmpfs tmpfs rw\n"
           "27 23 8:1 / /boot/efi rw - vfat /dev/sda1 ro\n",
           false);
    t.file("run/udev/data/b8:17", "E:ID_FS_LABEL_ENC=USB\\x20STICK\nE:ID_FS_UUID=1234-ABCD\n");
    t.file("usr/share/misc/pci.ids", kPciIds, false);
}

struct Machine {
    QTemporaryDir dir;
    FakeSystemTree tree{dir.path()};
    InventorySystemFake system{dir.path()};
    Platform::SysfsStorageEnumerator enumerator{dir.path() + "/sys", dir.path() + "/proc", dir.path() + "/dev"};
    LinuxInventorySource source{system, enumerator};

    Machine()
    {
        buildMachine(tree);
        system.host = QStringLiteral("box");
        system.spaces.insert(QStringLiteral("/"), FileSystemSpace{true, 1000000000, 400000000, 255});
        system.spaces.insert(QStringLiteral("/boot/efi"), FileSystemSpace{true, 536870912, 500000000, 255});
    }
};

}
