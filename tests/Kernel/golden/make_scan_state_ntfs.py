#!/usr/bin/env python3
# Writes scan-state-ntfs-disk.hex, the three sectors ScanStateFileTest puts on
# a zeroed disk of 20000 sectors of 512 bytes (an NTFS boot sector at 200, a
# FILE record of 1024 bytes at 5000), and scan-state-ntfs.hex, the fixed
# header and uncompressed stream of the state the NTFS detector leaves after
# it was shown those sectors and the end of the scan: laid out field by field
# from the file format (not from the kernel's writer), 32 bytes a line.
#   make_scan_state_ntfs.py [OUTPUT_DIR]
import os, struct, sys

def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v & 0xFFFFFFFFFFFFFFFF)

DISK = 20000
BOOT_AT, RECORD_AT = 200, 5000
TOTAL, SPC, MFT, MIRROR, SERIAL = 10000, 8, 100, 2, 0x1122334455667788
PER_TRACK, DEVICE_TYPE = 63, 2          # the test disk: no geometry of its own, a fixed disk

# The boot sector: 512-byte sectors, 4 KiB clusters, 1 KiB records, 4 KiB index records.
boot = bytearray(512)
boot[0:3] = b'\xEB\x52\x90'
boot[3:11] = b'NTFS    '
boot[0x0B:0x0D] = u16(512)
boot[0x0D] = SPC
boot[0x15] = 0xF8
boot[0x18:0x1A] = u16(PER_TRACK)
boot[0x1A:0x1C] = u16(255)
boot[0x1C:0x20] = u32(BOOT_AT)
boot[0x24:0x28] = b'\x80\x00\x80\x00'
boot[0x28:0x30] = u64(TOTAL)
boot[0x30:0x38] = u64(MFT)
boot[0x38:0x40] = u64(MIRROR)
boot[0x40] = 0xF6                       # 2^10 bytes a record
boot[0x44] = 0x01                       # one cluster an index record
boot[0x48:0x50] = u64(SERIAL)
boot[510:512] = b'\x55\xAA'

# A FILE record numbered 20: $STANDARD_INFORMATION and $FILE_NAME "a.txt" in
# folder 16 (sequence 2), no data, update sequence 1 over its two sectors.
PARENT = (2 << 48) | 16
record = bytearray(1024)
si = u32(0x10) + u32(72) + u8(0) + u8(0) + u16(0x18) + u16(0) + u16(0) + u32(48) + u16(24) + u8(0) + u8(0)
si += u64(0) * 4 + u32(0x20) + bytes(12)
name = 'a.txt'.encode('utf-16-le')
fn_value = u64(PARENT) + u64(0) * 4 + u64(0) + u64(0) + u32(0x20) + u32(0) + u8(5) + u8(1) + name
fn = u32(0x30) + u32(104) + u8(0) + u8(0) + u16(0x18) + u16(0) + u16(1) + u32(len(fn_value)) + u16(24) + u8(1) + u8(0)
fn += fn_value + bytes(104 - 24 - len(fn_value))
attributes = si + fn + u32(0xFFFFFFFF) + u32(0)
used = 0x38 + len(attributes)
record[0:4] = b'FILE'
record[0x04:0x06] = u16(0x30)
record[0x06:0x08] = u16(3)
record[0x10:0x12] = u16(3)               # sequence number
record[0x12:0x14] = u16(1)
record[0x14:0x16] = u16(0x38)
record[0x16:0x18] = u16(0x1)             # in use, a file
record[0x18:0x1C] = u32(used)
record[0x1C:0x20] = u32(1024)
record[0x28:0x2A] = u16(2)
record[0x2C:0x30] = u32(20)
record[0x38:0x38 + len(attributes)] = attributes
repaired = bytes(record)                 # as it reads once its update sequence is undone
record[0x30:0x32] = u16(1)
record[0x32:0x36] = repaired[510:512] + repaired[1022:1024]
record[510:512] = u16(1)
record[1022:1024] = u16(1)
repaired = bytes(record[:510]) + repaired[510:512] + bytes(record[512:1022]) + repaired[1022:1024]

# The detector's section.
candidate = u64(BOOT_AT) + u64(BOOT_AT) + u64(-1) + u64(-1) + u8(3)   # first, boot, MFT and mirror records, shift
candidate += u64(0x1) + u32(2)                                          # its main boot sector; grade 2
candidate += u32(512) + u32(SPC * 512) + u64(TOTAL) + u64(BOOT_AT) + u64(SERIAL) + u64(MFT) + u64(MIRROR)
candidate += u32(1024) + u32(4096) + bytes(66)
assert len(candidate) == 167
found = u64(RECORD_AT) + u32(20) + u16(3) + u8(2) + u32(0) + u16(0) + u64(PARENT) + u64(-1) + u8(0) + u64(0)
found += u16(0x1 | 0x4)                                                 # $STANDARD_INFORMATION, $FILE_NAME
assert len(found) == 48

block = bytearray(4352)
block[0] = 0xF0
block[4:8] = u32(4352)
block[8:12] = u32(512)
block[12] = 9
block[0x10:0x14] = u32(PER_TRACK)
block[0x14:0x18] = u32(DEVICE_TYPE)
block[0x18:0x20] = u64(RECORD_AT + 1)   # the last sector shown
block[0x20:0x28] = u64(1)               # the boot sector was read as a volume's first
block[0x2C:0x30] = u32(1)               # one file record, no folder
block[0xF2:0xF2 + 1024] = repaired      # the last record assembled
block[0x10F4:0x10F8] = u32(1)
block[0x10F8:0x10FC] = u32(1)
block[0x10FC:0x1100] = u32(1)
ntfs = b'NTFS' + u8(0x30) + bytes(block)
ntfs += u8(0xE0) + u32(172) + candidate + u8(0)                         # no volume built
ntfs += u8(0x90) + u32(53) + found

comment = b'ntfs'
ranges = [(0, DISK)]
header = b'FwSI' + u32(93) + u32(93 + len(comment) + 16 * len(ranges)) + u32(len(comment))
header += b'15.01.17\0' + u32(0) + u32(0) + u32(0) + u32(512) + u64(DISK)
header += u32(len(ranges)) + u32(0x8) + u32(0) + u8(0)
header += u32(0) + u32(0) + u32(0) + u64(0) + u32(0) + u32(0)
header += u8(0) + u8(0) + u8(0)
assert len(header) == 93
body = comment + b''.join(u64(s) for s, _ in ranges) + b''.join(u64(n) for _, n in ranges)
body += ntfs
body += b'MTDT' + u32(1) + u64(1) + u32(7)                              # the record count at the end
body += b'CMPT'


def write(path, data):
    text = data.hex()
    with open(path, 'w') as f:
        for i in range(0, len(text), 64):
            f.write(text[i:i + 64] + '\n')


out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
write(os.path.join(out, 'scan-state-ntfs.hex'), header + body)
write(os.path.join(out, 'scan-state-ntfs-disk.hex'),
      u64(BOOT_AT) + bytes(boot) + u64(RECORD_AT) + bytes(record[:512]) + u64(RECORD_AT + 1) + bytes(record[512:]))
