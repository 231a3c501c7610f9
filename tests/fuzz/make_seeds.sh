#!/usr/bin/env bash
# Seeds for the fuzz targets: the image and partition structures from the
# kernel's own encoders (SEED_WRITER), the file-system structures cut out of
# small volumes that mkfs.ext4, mkfs.fat with mtools and mkntfs make.
#   make_seeds.sh SEED_WRITER OUTDIR
set -euo pipefail
writer="$1"
out="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
"$writer" "$out"

truncate -s 4M "$work/ext1k.img"
mkfs.ext4 -q -F -b 1024 "$work/ext1k.img"
truncate -s 16M "$work/ext4k.img"
mkfs.ext4 -q -F -b 4096 -O inline_data "$work/ext4k.img"
truncate -s 2M "$work/fat12.img"
mkfs.fat -n SEED "$work/fat12.img" >/dev/null
echo seed >"$work/note.txt"
mcopy -i "$work/fat12.img" "$work/note.txt" "::A rather long file name.txt"
truncate -s 40M "$work/fat32.img"
mkfs.fat -F 32 "$work/fat32.img" >/dev/null
truncate -s 8M "$work/ntfs.img"
mkntfs -F -q -Q "$work/ntfs.img" >/dev/null 2>&1

export LVM_FIXTURE="$(cd "$(dirname "$0")/.." && pwd)/fixtures/lvm/tvg-a.img.gz"
python3 - "$work" "$out" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]

def save(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)

def u16(b, at): return struct.unpack_from("<H", b, at)[0]
def u32(b, at): return struct.unpack_from("<I", b, at)[0]
def u64(b, at): return struct.unpack_from("<Q", b, at)[0]

for name in ("ext1k", "ext4k"):
    img = open(os.path.join(work, name + ".img"), "rb").read()
    sb = img[1024:2048]
    block = 1024 << u32(sb, 24)
    gdt_at = 2048 if block == 1024 else block
    save("ext_superblock", name, sb + img[gdt_at:gdt_at + 1024])
    save("fs_checks", name, img[:2048])
    inode_size = u16(sb, 88)
    table = u32(img, gdt_at + 8)
    root = img[table * block + inode_size:table * block + 2 * inode_size]
    save("ext_inode", name, root)
    i_block = root[40:100]
    save("ext_extent", name, i_block)
    if u16(i_block, 0) == 0xF30A:
        start = u32(i_block, 20) | (u16(i_block, 18) << 32)
        save("ext_dir_entry", name, b"\x01" + img[start * block:(start + 1) * block])

for name in ("fat12", "fat32"):
    img = open(os.path.join(work, name + ".img"), "rb").read()
    save("fat_boot_sector", name, img[:512])
    save("fs_checks", name, img[:512])
    sector = u16(img, 11)
    reserved = u16(img, 14)
    fats = img[16]
    fat_size = u16(img, 22) or u32(img, 36)
    root = (reserved + fats * fat_size) * sector
    save("fat_directory", name, img[root:root + 512])

img = open(os.path.join(work, "ntfs.img"), "rb").read()
save("ntfs_boot_sector", "boot", img[:512] + img[:512])
save("fs_checks", "ntfs", img[:512])
cluster = u16(img, 11) * img[13]
mft = u64(img, 0x30) * cluster
for number in (0, 5):
    record = img[mft + number * 1024:mft + (number + 1) * 1024]
    save("ntfs_file_record", "record%d" % number, record)
    save("ntfs_index_record", "record%d" % number, record)
record = img[mft:mft + 1024]
at = u16(record, 0x14)
while at + 8 <= len(record) and u32(record, at) != 0xFFFFFFFF:
    length = u32(record, at + 4)
    if length == 0:
        break
    if u32(record, at) == 0x80 and record[at + 8]:
        runs = at + u16(record, at + 0x20)
        save("ntfs_run_list", "mft_data", record[runs:at + length])
    at += length

# LVM2: the label with its metadata-area header, and the volume-group text, of
# the committed fixture disk.
import gzip
fixture = os.environ.get("LVM_FIXTURE")
if fixture and os.path.exists(fixture):
    img = gzip.open(fixture).read()
    meta = u64(img, 512 + 104)
    save("lvm_label", "tvg", img[512:1024] + img[meta:meta + 512])
    raw = u64(img, meta + 40)
    size = u64(img, meta + 48)
    save("lvm_metadata", "tvg", img[meta + raw:meta + raw + size])

# Storage Spaces: a small pool database (header, control sector, slots holding
# a pool, two disks, a space and a slab), big-endian with CRC-32 sectors.
import zlib
def be(v, w): return v.to_bytes(w, "big")
def num(v):
    n = v.to_bytes((v.bit_length() + 7) // 8, "big")
    return bytes([len(n)]) + n
def text(t): return be(len(t), 2) + t.encode("utf-16-be")
def sealed(s):
    s = bytearray(s)
    s[12:16] = be(zlib.crc32(bytes(s)), 4)
    return bytes(s)
pool_guid, disk_guid = b"P" * 16, b"A" * 16
def head(i, guid, name): return num(i) + num(1) + guid + text(name) + text("")
entries = [(1, head(1, pool_guid, "Pool")),
           (2, head(2, disk_guid, "Disk") + bytes(4) + num(1000) + num(1)),
           (2, head(3, b"B" * 16, "Disk") + bytes(4) + num(1000) + num(2)),
           (3, head(10, b"S" * 16, "Space") + bytes(3) + num(1) + num(1) + be(0x100401, 8)[::-1]
               + bytes([1]) + num(1) + num(2) + bytes([18]) + b"\x00\x00" + num(0)),
           (4, num(0) + num(0) + num(100) + num(10) + num(0) + num(0) + num(2) + num(0))]
check = {1: 13, 2: 5, 3: 10, 4: 5}
slots = []
for kind, payload in entries:
    data = bytes([kind, check[kind], 0, 0]) + be(len(payload), 4) + payload
    count = (len(data) + 47) // 48
    data = data.ljust(count * 48, b"\0")
    number = len(slots) + 8
    for f in range(count):
        slots.append(b"SDBB" + be(len(slots) + 8, 4) + be(number, 4) + be(f, 2) + be(count, 2)
                     + data[f * 48:(f + 1) * 48])
sectors = (len(slots) + 7) // 8
while len(slots) < sectors * 8:
    slots.append(b"SDBB" + be(len(slots) + 8, 4) + bytes(56))
body = pool_guid + disk_guid + be(1, 2) + bytes(30) + be(1, 8) + be(0x01DA2B3C4D5E6F70, 8)
header = sealed(b"SPACEDB " + be(2, 2) + be(512, 2) + bytes(4) + body[64:] + body[:64] + bytes(416))
control = sealed(b"SDBC    " + be(1, 2) + be(512, 2) + bytes(4) + pool_guid + be(0x7FFF80, 4) + be(64, 4)
                 + be(8 * (sectors + 1), 4) + bytes(4) + be(0x10000, 4) + bytes(4) + be(42, 8) + be(42, 8)
                 + be(0x01DA2B3C4D5E6F70, 8) + bytes(432))
save("wss_database", "pool", header + bytes(512 * 7) + control + b"".join(slots))

# ZFS: the list area of a vdev label (stream header, then the packed pairs).
def word(v): return be(v, 4)
def pad(b): return b + bytes(-len(b) % 4)
def pair(name, kind, count, value):
    body = word(0) + word(len(name)) + pad(name) + word(kind) + word(count) + value
    return word(len(body) + 4) + body
def nvbody(pairs): return word(0) + word(1) + pairs + bytes(8)
child = lambda i: pair(b"guid", 8, 1, be(0x100 + i, 8)) + pair(b"id", 8, 1, be(i, 8))
zfs = (pair(b"version", 8, 1, be(5000, 8)) + pair(b"name", 9, 1, word(4) + b"tank")
       + pair(b"pool_guid", 8, 1, be(0xABCDEF, 8)) + pair(b"guid", 8, 1, be(0x101, 8))
       + pair(b"vdev_tree", 19, 1, nvbody(pair(b"type", 9, 1, word(6) + pad(b"mirror"))
                                          + pair(b"ashift", 8, 1, be(12, 8))
                                          + pair(b"children", 20, 2, nvbody(child(0)) + nvbody(child(1)))))
       + pair(b"features_for_read", 19, 1, nvbody(pair(b"com.delphix:hole_birth", 1, 0, b""))))
save("zfs_label", "mirror", b"\x01\x01\x00\x00" + nvbody(zfs))
PY
