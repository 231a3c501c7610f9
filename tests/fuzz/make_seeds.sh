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
PY
