#!/usr/bin/env bash
# Seeds for the fuzz targets: the image and partition structures from the
# kernel's own encoders (SEED_WRITER), the file-system structures cut out of
# small volumes that mkfs.ext4, mkfs.fat with mtools and mkntfs make, and the
# whole images of image_mount from every mkfs tool the run script installs.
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

# Whole images for image_mount: the smallest volume each installed tool makes,
# with a few folders and files (and a deleted one) where the tool can add them,
# alone or behind a partition table. A tool that is missing or fails leaves
# its image out.
export PATH="$PATH:/usr/sbin:/sbin"
mount="$work/mount"
tree="$work/tree"
mkdir -p "$mount" "$tree/docs/deep/er" "$tree/empty"
printf 'small\n' >"$tree/small.txt"
# Files of numbered lines: past the direct blocks of a 1 KiB-block Ext volume
# and over several clusters elsewhere, without many bytes for the seeds.
printf 'the quick brown fox %04d\n' $(seq 1 120) >"$tree/docs/three.txt"
printf 'jumps over the lazy dog %04d\n' $(seq 1 700) >"$tree/docs/deep/er/twenty.txt"
for i in $(seq 1 40); do printf '%s' "$i" >"$tree/docs/name-with-some-length-$i"; done
ln "$tree/small.txt" "$tree/docs/hard.txt"
printf 'gone\n' >"$tree/gone.txt"

# volume NAME SIZE COMMAND...: runs COMMAND with the image path last.
volume() {
    local name="$1" size="$2"; shift 2
    truncate -s "$size" "$mount/$name.img"
    "$@" "$mount/$name.img" >/dev/null 2>&1 || rm -f "$mount/$name.img"
}
if command -v mkfs.ext4 >/dev/null; then
    volume ext2-1k 1M mkfs.ext2 -q -F -b 1024 -d "$tree"
    volume ext3-1k 4M mkfs.ext3 -q -F -b 1024 -d "$tree"
    volume ext4 4M mkfs.ext4 -q -F -b 4096 -O inline_data -d "$tree"
    volume ext4-meta_bg 2M mkfs.ext4 -q -F -b 1024 -g 256 -O meta_bg,^resize_inode -d "$tree"
    for name in ext2-1k ext3-1k ext4 ext4-meta_bg; do
        [ -f "$mount/$name.img" ] || continue
        e2fsck -fyD "$mount/$name.img" >/dev/null 2>&1 || true
        debugfs -w -R "rm gone.txt" "$mount/$name.img" >/dev/null 2>&1 || true
    done
    # A folder name that leads back up to the root.
    if [ -f "$mount/ext2-1k.img" ]; then
        cp "$mount/ext2-1k.img" "$mount/ext2-loop.img"
        debugfs -w -R "link / docs/deep/up" "$mount/ext2-loop.img" >/dev/null 2>&1 || rm -f "$mount/ext2-loop.img"
    fi
fi
fat_files() {
    mmd -i "$1" ::docs ::docs/deep && mcopy -i "$1" "$tree/small.txt" "$tree/gone.txt" :: &&
        mcopy -i "$1" "$tree/docs/three.txt" "$tree/docs/deep/er/twenty.txt" ::docs/deep && mdel -i "$1" ::gone.txt
}
if command -v mkfs.fat >/dev/null; then
    volume fat12 1M mkfs.fat -n SEED
    volume fat16 8M mkfs.fat -F 16 -s 1
    volume fat32 40M mkfs.fat -F 32
    if command -v mcopy >/dev/null; then
        for name in fat12 fat16 fat32; do
            [ -f "$mount/$name.img" ] && { fat_files "$mount/$name.img" || rm -f "$mount/$name.img"; }
        done
    fi
fi
command -v mkfs.exfat >/dev/null && volume exfat 4M mkfs.exfat
if command -v mkntfs >/dev/null; then
    volume ntfs 8M mkntfs -F -q -Q
    if [ -f "$mount/ntfs.img" ] && command -v ntfscp >/dev/null; then
        ntfscp -f "$mount/ntfs.img" "$tree/small.txt" small.txt >/dev/null 2>&1 || true
        ntfscp -f "$mount/ntfs.img" "$tree/docs/deep/er/twenty.txt" twenty.txt >/dev/null 2>&1 || true
    fi
fi
# Below its usual 300 MB floor only in the test mode these variables choose;
# four groups of 16 MiB, the tree through a protofile.
if command -v mkfs.xfs >/dev/null; then
    python3 - "$tree" >"$work/xfs.proto" <<'PROTO'
import os, stat, sys
out = ["/dev/null", "0 0", "d--755 0 0"]
def walk(path, depth):
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if stat.S_ISDIR(os.lstat(full).st_mode):
            out.append("%s%s d--755 0 0" % (" " * depth, name))
            walk(full, depth + 1)
            out.append(" " * depth + "$")
        else:
            out.append("%s%s ---644 0 0 %s" % (" " * depth, name, full))
walk(sys.argv[1], 1)
out.append("$")
print("\n".join(out))
PROTO
    TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 volume xfs 64M mkfs.xfs -q -f -p "$work/xfs.proto"
fi
command -v mkfs.btrfs >/dev/null && volume btrfs 16M mkfs.btrfs -q -f -M -r "$tree"
command -v mkfs.jfs >/dev/null && volume jfs 16M mkfs.jfs -q
command -v mkudffs >/dev/null && volume udf 1M mkudffs
command -v mkapfs >/dev/null && volume apfs 128M mkapfs
# HFS+ has no writer in the distribution: the tests' own writer makes it.
python3 "$(dirname "$0")/../fixtures/make_hfs_image.py" "$mount/hfs.img" basic >/dev/null 2>&1 || rm -f "$mount/hfs.img"
# Nor has ReFS: the tests' own writer makes both layouts.
for layout in v1 v3; do
    python3 "$(dirname "$0")/../fixtures/make_refs_image.py" "$mount/refs-$layout.img" $layout >/dev/null 2>&1 \
        || rm -f "$mount/refs-$layout.img"
    rm -f "$mount/refs-$layout.img.json"
done
if command -v makefs >/dev/null; then
    # UFS2 of small blocks: five cylinder groups, so that it mounts whole.
    makefs -t ffs -o version=2,bsize=4096,fsize=512 -s 64m "$mount/ufs.img" "$tree" >/dev/null 2>&1 || rm -f "$mount/ufs.img"
fi
if command -v genisoimage >/dev/null; then
    genisoimage -quiet -R -J -o "$mount/iso.img" "$tree" >/dev/null 2>&1 || rm -f "$mount/iso.img"
fi

# Tables: MBR with a FAT and an Ext partition, GPT with a FAT partition.
if command -v sfdisk >/dev/null && [ -f "$mount/fat12.img" ] && [ -f "$mount/ext2-1k.img" ]; then
    truncate -s 4M "$mount/mbr.img"
    printf '2048,2048,0x01\n4096,2048,0x83\n' | sfdisk -q -X dos "$mount/mbr.img" >/dev/null 2>&1 &&
        dd if="$mount/fat12.img" of="$mount/mbr.img" bs=512 seek=2048 conv=notrunc status=none &&
        dd if="$mount/ext2-1k.img" of="$mount/mbr.img" bs=512 seek=4096 conv=notrunc status=none ||
        rm -f "$mount/mbr.img"
fi
# An extended partition with three logical partitions for the chain walk.
if command -v sfdisk >/dev/null; then
    mkdir -p "$out/ebr_chain"
    truncate -s 1M "$work/ebr.img"
    printf 'label: dos\n\nstart=64, size=1900, type=5\nstart=128, size=100, type=83\nstart=300, size=100, type=83\nstart=500, size=100, type=7\n' |
        sfdisk -q "$work/ebr.img" >/dev/null 2>&1 && head -c 327680 "$work/ebr.img" >"$out/ebr_chain/three-logicals"
fi
if command -v sgdisk >/dev/null && [ -f "$mount/fat12.img" ]; then
    truncate -s 4M "$mount/gpt.img"
    sgdisk -n 1:2048:+1M -t 1:0700 "$mount/gpt.img" >/dev/null 2>&1 &&
        dd if="$mount/fat12.img" of="$mount/gpt.img" bs=512 seek=2048 conv=notrunc status=none ||
        rm -f "$mount/gpt.img"
fi

# The image detectors start from the committed picture fixtures, in whole
# sectors; the shared readers from a few inputs made here.
pictures="$(cd "$(dirname "$0")/.." && pwd)/fixtures/images"
mkdir -p "$out/image_detectors" "$out/format_readers"
for f in "$pictures"/*; do
    case "$f" in *.txt) continue ;; esac
    cp "$f" "$out/image_detectors/"
    truncate -s %512 "$out/image_detectors/$(basename "$f")"
done
# The document detectors from the committed documents, likewise.
documents="$(cd "$(dirname "$0")/.." && pwd)/fixtures/documents"
mkdir -p "$out/document_detectors"
for f in "$documents"/*; do
    case "$f" in *.txt) continue ;; *.gz) gzip -dc "$f" > "$out/document_detectors/$(basename "$f" .gz)" ;;
        *) cp "$f" "$out/document_detectors/" ;; esac
    truncate -s %512 "$out/document_detectors/$(basename "$f" .gz)"
done
# The document properties: the committed compound files and e-books, ZIP
# documents, an NTFS file record, a Rocket eBook and disk image headers.
mkdir -p "$out/document_properties"
for f in letter.doc sheet.xls book.mobi book.azw3 page.djvu; do cp "$documents/$f" "$out/document_properties/"; done
python3 - "$out/document_properties" "$work/ntfs.img" <<'PY'
import struct, sys, zipfile
out, ntfs = sys.argv[1], sys.argv[2]
core = b'<cp:coreProperties><dc:title>Report</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>'
with zipfile.ZipFile(out + '/docx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('docProps/core.xml', core)
    with z.open('docProps/app.xml', 'w', force_zip64=True) as f:
        f.write(b'<Properties><Company>Firm</Company></Properties>')
with zipfile.ZipFile(out + '/epub', 'w') as z:
    z.writestr('OEBPS/content.opf', b'<metadata><dc:title>A book</dc:title></metadata>')
img = open(ntfs, 'rb').read()
cluster = struct.unpack_from('<H', img, 11)[0] * img[13]
mft = struct.unpack_from('<Q', img, 0x30)[0] * cluster
open(out + '/ntfs-record', 'wb').write(img[mft:mft + 1024])
info = b'TITLE=A book\nAUTHOR=Ann\n'
rb = bytearray(200 + len(info) + 16)
rb[0:4] = b'\xb0\x0c\xb0\x0c'; rb[6:10] = b'NUVO'
struct.pack_into('<II', rb, 24, 128, len(rb)); struct.pack_into('<II', rb, 128 + 36, len(info), 200)
rb[200:200 + len(info)] = info
open(out + '/rocket', 'wb').write(rb)
PY
if command -v qemu-img >/dev/null; then
    qemu-img create -q -f vhdx "$work/d.vhdx" 4M && head -c 1024 "$work/d.vhdx" >"$out/document_properties/vhdx"
    qemu-img create -q -f vdi "$work/d.vdi" 4M &&
        { printf '<<< Oracle VM VirtualBox Disk Image >>>\n'; head -c 1024 "$work/d.vdi" | tail -c +41; } \
            >"$out/document_properties/vdi"
fi
# The PDF reader: a one-page file that ghostscript writes (a table and a
# compressed page), what qpdf makes of it (object streams behind a
# cross-reference stream with a predictor, uncompressed, encrypted), and a
# revision appended to it with a table that points back through Prev.
mkdir -p "$out/pdf_objects"
if command -v ps2pdf >/dev/null; then
    printf '%%!PS\n[ /Title (Seed \\(one\\)) /Author <FEFF03B1> /CreationDate (D:20200102030405Z) /DOCINFO pdfmark\n'\
'newpath 10 10 moveto 90 90 lineto stroke showpage\n' >"$work/seed.ps"
    ps2pdf "$work/seed.ps" "$out/pdf_objects/ghostscript" >/dev/null 2>&1 || rm -f "$out/pdf_objects/ghostscript"
fi
if [ -f "$out/pdf_objects/ghostscript" ] && command -v qpdf >/dev/null; then
    qpdf --object-streams=generate "$out/pdf_objects/ghostscript" "$out/pdf_objects/object-streams" || true
    qpdf --qdf --object-streams=disable "$out/pdf_objects/ghostscript" "$out/pdf_objects/uncompressed" || true
    qpdf --encrypt "" owner 256 -- "$out/pdf_objects/ghostscript" "$out/pdf_objects/encrypted" || true
fi
if [ -f "$out/pdf_objects/ghostscript" ]; then
    python3 - "$out/pdf_objects/ghostscript" "$out/pdf_objects/revised" <<'PY'
import re, sys
pdf = open(sys.argv[1], "rb").read()
prev = int(re.findall(rb"startxref\s+(\d+)", pdf)[-1])
size = int(re.findall(rb"/Size\s+(\d+)", pdf)[-1])
root = re.findall(rb"/Root\s+(\d+\s+\d+\s+R)", pdf)[-1]
update, offsets = b"", []
for i, body in enumerate([b"<< /Title (Revised) /Author %d 0 R >>" % (size + 1), b"(Ann)"]):
    offsets.append(len(pdf) + len(update) + 1)
    update += b"\n%d 0 obj\n%s\nendobj" % (size + i, body)
xref = len(pdf) + len(update) + 1
update += b"\nxref\n0 1\n0000000000 65535 f \n%d 2\n" % size + b"".join(b"%010d 00000 n \n" % o for o in offsets)
update += b"trailer\n<< /Size %d /Root %s /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
    size + 2, root, size, prev, xref)
open(sys.argv[2], "wb").write(pdf + update)
PY
fi
# The archive detectors from the committed archives, likewise.
archives="$(cd "$(dirname "$0")/.." && pwd)/fixtures/archives"
mkdir -p "$out/archive_detectors"
for f in "$archives"/*; do
    case "$f" in *.txt) continue ;; esac
    cp "$f" "$out/archive_detectors/"
    truncate -s %512 "$out/archive_detectors/$(basename "$f")"
done
# The TIFF, camera raw and audio detectors from their committed files, likewise.
mkdir -p "$out/audio_raw_detectors"
for f in "$(cd "$(dirname "$0")/.." && pwd)"/fixtures/audio/* "$(cd "$(dirname "$0")/.." && pwd)"/fixtures/raw/*; do
    case "$f" in *.txt) continue ;; esac
    cp "$f" "$out/audio_raw_detectors/"
    truncate -s %512 "$out/audio_raw_detectors/$(basename "$f")"
done
python3 - "$out/format_readers" "$pictures/brands.txt" <<'PY'
import struct, sys, zlib
out, brands = sys.argv[1], sys.argv[2]
text = b"LYRICSBEGININD0000211000021LYRICS200TAG" + b"the quick brown fox " * 40
c = zlib.compressobj(6, zlib.DEFLATED, -15)
packed = c.compress(text) + c.flush()
open(out + "/deflate", "wb").write(struct.pack("<II", (1 << 31) | len(text), zlib.crc32(text)) + packed + bytes(512))
box = bytes.fromhex(open(brands).readline().split("|")[1])
open(out + "/ftyp", "wb").write(box + bytes(512))
fat = struct.pack("<8I", 0, 0, 0, 1, 0, 0, 0, 0) + struct.pack("<4I", 0xFFFFFFFD, 2, 3, 0xFFFFFFFE)
open(out + "/compound", "wb").write(bytes([2]) + bytes(15) + fat + bytes(2048))
PY

# The metadata readers: a JPEG with an EXIF block that points on to an Exif
# directory, Flash metadata and a PDF with its information dictionary.
python3 - "$out/metadata_readers" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def entry(tag, typ, count, value): return struct.pack("<HHII", tag, typ, count, value)
texts = b"Maker\0\0\0" + b"2020:01:02 03:04:05\0"
ifd0 = struct.pack("<H", 3) + entry(271, 2, 6, 0) + entry(306, 2, 20, 0) + entry(34665, 4, 1, 0) + struct.pack("<I", 0)
exif_at = 8 + len(ifd0)
exif = struct.pack("<H", 1) + entry(36868, 2, 20, 0) + struct.pack("<I", 0)
data_at = exif_at + len(exif)
ifd0 = (struct.pack("<H", 3) + entry(271, 2, 6, data_at) + entry(306, 2, 20, data_at + 8)
        + entry(34665, 4, 1, exif_at) + struct.pack("<I", 0))
exif = struct.pack("<H", 1) + entry(36868, 2, 20, data_at + 8) + struct.pack("<I", 0)
tiff = b"II*\0" + struct.pack("<I", 8) + ifd0 + exif + texts
app1 = b"Exif\0\0" + tiff
jpeg = b"\xff\xd8" + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xff\xfe\x00\x06note" + b"\xff\xda\x00\x02" + bytes(64) + b"\xff\xd9"
open(out + "/jpeg", "wb").write(jpeg)
open(out + "/tiff", "wb").write(tiff)
def name(n): return struct.pack(">H", len(n)) + n
amf = (b"\x02" + name(b"onMetaData") + b"\x08" + struct.pack(">I", 3) + name(b"duration") + b"\x00" + struct.pack(">d", 12.5)
       + name(b"metadatacreator") + b"\x02" + name(b"writer") + name(b"metadatadate") + b"\x0b" + struct.pack(">dh", 1.6e12, 60)
       + b"\x00\x00\x09")
open(out + "/amf", "wb").write(amf)
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        b"<< /Title (Report \\(draft\\)) /Author (\\376\\377\\000A) /CreationDate (D:20200102030405Z) >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"]
pdf, offsets = b"%PDF-1.4\n", []
for i, body in enumerate(objs):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
pdf += b"trailer\n<< /Size 5 /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
open(out + "/pdf", "wb").write(pdf)
open(out + "/xmp", "wb").write(b"<x:xmpmeta><dc:title>Report</dc:title><pages> 12 </pages></x:xmpmeta>")
PY
# The same PDF for the PDF reader.
cp "$out/metadata_readers/pdf" "$out/pdf_objects/written"

export MOUNT_IMAGES="$mount"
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

mount_dir = os.environ["MOUNT_IMAGES"]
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

if os.path.exists(os.path.join(mount_dir, "hfs.img")):
    img = open(os.path.join(mount_dir, "hfs.img"), "rb").read()
    block = struct.unpack_from(">I", img, 1024 + 40)[0]
    catalog = struct.unpack_from(">I", img, 1024 + 272 + 16)[0] * block
    save("hfs_structures", "header_and_leaf", img[1024:1536] + img[catalog + 4096:catalog + 8192])

if os.path.exists(os.path.join(mount_dir, "refs-v1.img")):
    # The root folder's block (36) of the version-1 volume.
    img = open(os.path.join(mount_dir, "refs-v1.img"), "rb").read()
    save("refs_structures", "root_v1", img[36 * 16384:37 * 16384])

if os.path.exists(os.path.join(mount_dir, "btrfs.img")):
    # The superblock followed by one leaf of each tree, as btrfs_structures reads its input.
    img = open(os.path.join(mount_dir, "btrfs.img"), "rb").read()
    sb = img[65536:65536 + 4096]
    node_size = u32(sb, 0x94)
    fullest = {}
    for at in range(0, len(img) - node_size + 1, node_size):
        if img[at + 0x20:at + 0x30] != sb[0x20:0x30] or img[at + 0x64] != 0:
            continue
        owner, items = u64(img, at + 0x58), u32(img, at + 0x60)
        if items > fullest.get(owner, (0, 0))[0]:
            fullest[owner] = (items, at)
    for owner, (items, at) in fullest.items():
        save("btrfs_structures", "leaf%d" % owner, sb + img[at:at + node_size])

if os.path.exists(os.path.join(mount_dir, "apfs.img")):
    # Block 0, the volume's object map tree, its file-system tree root and the space manager.
    img = open(os.path.join(mount_dir, "apfs.img"), "rb").read()
    B = 4096
    def node_entries(block, fixed):
        count = u32(img, block * B + 36)
        toc = block * B + 56 + u16(img, block * B + 40)
        keys = toc + u16(img, block * B + 42)
        end = block * B + B - 40
        out = []
        for i in range(count):
            ko, vo = struct.unpack_from("<HH", img, toc + 4 * i)
            out.append((img[keys + ko:keys + ko + 16], img[end - vo:end - vo + 16]))
        return out
    def lookup(tree, oid):
        for k, v in node_entries(tree, True):
            if struct.unpack("<Q", k[:8])[0] == oid:
                return struct.unpack("<Q", v[8:16])[0]
        return 0
    volume = lookup(u64(img, u64(img, 160) * B + 48), u64(img, 184))
    vtree = u64(img, u64(img, volume * B + 128) * B + 48)
    root = lookup(vtree, u64(img, volume * B + 136))
    manager = 0
    for k in range(u32(img, 108) & 0x7FFFFFFF):
        at = u64(img, 120) + k
        if u16(img, at * B + 24) == 5:
            manager = at
    blocks = [0, vtree, root, manager]
    save("apfs_structures", "container", b"".join(img[b * B:(b + 1) * B] for b in blocks))

# image_mount: each whole image as sparse records of its non-zero sectors
# (zero gaps of one sector stay inside a record); see tests/fuzz/image_mount.cpp.
mount = os.environ["MOUNT_IMAGES"]
for file in sorted(os.listdir(mount)):
    img = open(os.path.join(mount, file), "rb").read()
    sectors = len(img) // 512
    # mkntfs fills the empty $LogFile with 0xFF: megabytes that no reader
    # here looks at, left out of the seed (they read as zeros).
    filler = b"\xff" * 512 if file == "ntfs.img" else None
    used = [any(img[i * 512:(i + 1) * 512]) and img[i * 512:(i + 1) * 512] != filler for i in range(sectors)]
    # A CD image is read as on an optical drive.
    optical = 0x4 if file == "iso.img" else 0
    seed = bytearray(struct.pack("<IB", len(img) // 1024, optical))
    i = 0
    while i < sectors:
        if not used[i]:
            i += 1
            continue
        end = i
        while end < sectors and (used[end] or (end + 1 < sectors and used[end + 1])):
            end += 1
        for at in range(i * 512, end * 512, 32768):
            piece = img[at:min(at + 32768, end * 512)]
            seed += struct.pack("<IH", at, len(piece)) + piece
        i = end
    save("image_mount", file[:-4], bytes(seed))
    # The same records feed the FAT-family raw scan (no table needed).
    if file[:-4] in ("fat12", "fat16", "fat32", "exfat", "mbr"):
        save("fat_raw_scan", file[:-4], bytes(seed))
    # And those of the superblock families the other raw scan.
    if file[:-4] in ("refs-v1", "refs-v3", "btrfs", "xfs", "jfs"):
        save("cow_raw_scan", file[:-4], bytes(seed))
    # The NTFS resize planning: each volume shrunk and grown (the flags' size
    # choice).
    if file[:-4] in ("ntfs", "mbr"):
        for choice in range(4):
            plan = bytearray(seed)
            plan[4] = choice
            save("ntfs_resize_plan", "%s-size%d" % (file[:-4], choice), bytes(plan))
    # The NTFS raw scan: the volume as it is, and with its boot sector gone
    # (found from its MFT records alone).
    if file[:-4] in ("ntfs", "mbr"):
        save("ntfs_raw_scan", file[:-4], bytes(seed))
        # The same searched with its journal pass.
        full = bytearray(seed)
        full[4] |= 0x8
        save("ntfs_raw_scan", file[:-4] + "-full", bytes(full))
        if file == "ntfs.img" and struct.unpack_from("<I", seed, 5)[0] == 0:
            lost = bytearray(seed)
            lost[11:11 + 512] = bytes(512)
            save("ntfs_raw_scan", "ntfs-lost-boot", bytes(lost))
    # And the raw scan of the Ext, HFS+ and UFS families.
    if file[:-4] in ("ext2-1k", "ext3-1k", "ext4", "hfs", "ufs", "mbr"):
        save("unix_raw_scan", file[:-4], bytes(seed))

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

# ZFS blocks of the committed pool images: the newest uberblock slot and the
# sample file's first data block of each compression, at the place zdb named.
import lzma, re
zfs_dir = os.path.join(os.path.dirname(os.environ["LVM_FIXTURE"]), "..", "zfs")
image = lzma.open(os.path.join(zfs_dir, "fxmirror9-0.img.xz")).read()
ring = image[131072:262144]
slots = [ring[i:i + 1024] for i in range(0, len(ring), 1024)]
newest = max((s for s in slots if s[:8] == (0x00BAB10C).to_bytes(8, "little")),
             key=lambda s: int.from_bytes(s[16:24], "little"))
save("zfs_block_pointer", "uberblock", newest)
save("zfs_block_pointer", "root", newest[40:168])
for name, code in (("gzip", 10), ("lzjb", 3), ("zle", 14)):
    text = open(os.path.join(zfs_dir, "fxmirror9-%s.blocks.txt" % name)).read()
    offset, psize = re.search(r" L0 0:(\w+):\w+ \w+L/(\w+)P", text).groups()
    at = (4 << 20) + int(offset, 16)
    selector = bytes([2 * [3, 5, 10, 13, 14, 15, 16, 2].index(code)])
    save("zfs_decompress", name, selector + image[at:at + int(psize, 16)])
# LZ4: its length word, then literals and an overlapping match.
save("zfs_decompress", "lz4", bytes([2 * 5]) + be(6, 4) + b"\x11a\x01\x00\x10b")
# ZFS space-map words (the first byte picks the metaslab's size: 2^20 units)
# and the saved volume and entry records.
def le(value, size):
    return value.to_bytes(size, "little")
save("zfs_space_map", "map", bytes([20]) + le(2 << 62 | 16, 8) + le(5 << 16 | 2, 8)
     + le(3 << 62 | 69999 << 24, 8) + le(1000, 8) + le(5 << 16 | 1 << 15, 8))
save("zfs_space_map", "volume", le(276, 4) + b"\x01" + bytes(275) + le(1, 4) + le(0, 8) + le(1 << 30, 8)
     + le(4096, 8) + le(8192, 8) + b"complete")
save("zfs_space_map", "entry", le(1195, 4) + b"\x01" + bytes(1194) + le(211, 4) + le(1, 4) + bytes(211))
# TIFFs whose strip offsets hold more values than the inline lengths entry:
# the walk once read the lengths past their 4 bytes and crashed.
def tiff(big, offsets, length_type, length_count, lengths):
    o = ">" if big else "<"
    head = (b"MM" if big else b"II") + struct.pack(o + "HI", 42, 8)
    entries = struct.pack(o + "HHII", 0x0111, 4, offsets, 38)
    entries += struct.pack(o + "HHI", 0x0117, length_type, length_count)
    values = struct.pack(o + "3I", 3000, 4000, 5000)
    return (head + struct.pack(o + "H", 2) + entries + lengths + struct.pack(o + "I", 0) + values).ljust(512, b"\0")
save("audio_raw_detectors", "tiff-short-lengths", tiff(False, 1000000, 3, 2, struct.pack("<2H", 100, 50)))
save("audio_raw_detectors", "tiff-byte-lengths", tiff(True, 0x7FFFFFFF, 1, 4, bytes([10, 20, 30, 40])))
PY
# The video detectors from the committed containers, likewise.
mkdir -p "$out/video_detectors"
for f in "$(cd "$(dirname "$0")/.." && pwd)"/fixtures/video/*; do
    case "$f" in *.txt) continue ;; esac
    cp "$f" "$out/video_detectors/"
    truncate -s %512 "$out/video_detectors/$(basename "$f")"
done
# The database detectors from the committed database files, likewise.
mkdir -p "$out/database_detectors"
for f in "$(cd "$(dirname "$0")/.." && pwd)"/fixtures/databases/*; do
    case "$f" in *.txt | *.sh) continue ;; esac
    cp "$f" "$out/database_detectors/"
    truncate -s %512 "$out/database_detectors/$(basename "$f")"
done
# The record, disk image and design-file detectors: MFT and index records and
# a FAT folder cut from the volumes above, an ISO 9660 image and VDI and VHDX
# images where their tools are installed, and small drawings written here.
mkdir -p "$out/record_detectors"
if command -v genisoimage >/dev/null 2>&1; then
    genisoimage -quiet -J -o "$work/seed.iso" "$tree" 2>/dev/null && cp "$work/seed.iso" "$out/record_detectors/"
fi
if command -v qemu-img >/dev/null 2>&1; then
    qemu-img create -q -f vdi "$work/seed.vdi" 1M && cp "$work/seed.vdi" "$out/record_detectors/"
    qemu-img create -q -f vhdx "$work/seed.vhdx" 1M && head -c 1M "$work/seed.vhdx" >"$out/record_detectors/seed.vhdx"
fi
python3 - "$work" "$out/record_detectors" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
def save(name, data):
    data += bytes(-len(data) % 512)
    open(out + "/" + name, "wb").write(data)
ntfs = open(work + "/ntfs.img", "rb").read()
mft = struct.unpack_from("<Q", ntfs, 0x30)[0] * ntfs[0x0D] * struct.unpack_from("<H", ntfs, 0x0B)[0]
save("mft-records", ntfs[mft:mft + 8 * 1024])
index = ntfs.find(b"INDX")
while index >= 0 and index % 4096:
    index = ntfs.find(b"INDX", index + 1)
if index >= 0:
    save("index-record", ntfs[index:index + 4096])
fat = open(work + "/fat12.img", "rb").read()
bps, reserved, fats, roots, spf = (struct.unpack_from("<H", fat, 11)[0], struct.unpack_from("<H", fat, 14)[0],
                                   fat[16], struct.unpack_from("<H", fat, 17)[0], struct.unpack_from("<H", fat, 22)[0])
root = (reserved + fats * spf) * bps
save("fat-folder", fat[root:root + roots * 32])
save("plain.stl", b"solid seed\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
     b"   vertex 0 1 0\n  endloop\n endfacet\nendsolid seed\n")
save("plain.dxf", b"  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n  0\nEOF\n")
save("plain.eps", b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnewpath 0 0 moveto 10 10 lineto stroke\n"
     b"showpage\n%%EOF\n")
version = struct.pack("<HII", 0x0002, 10, 3)
editor = struct.pack("<HI", 0x3D3D, 6)
save("plain.3ds", struct.pack("<HI", 0x4D4D, 6 + len(version) + len(editor)) + version + editor)
save("header.dwg", b"AC1015" + bytes(506))
PY

# The user's templates: a document of two templates (a script that reads a
# count, and a footer), a NUL, then a disk where both begin.
python3 - "$out/file_type_templates" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
doc = "\n".join(["[TEMPLATES]", "TEMPLATE1=A", "TEMPLATE2=B", "[A]", "BEGIN=AB", "SCRIPT=AS", "MAX_SIZE=9000",
                 "[AB]", "^A.C = 0|0", "x{2} = 1|30", "[AS]", "n = READ(DWORD, 4)", "top: IF (n == 0) GOTO EXIT",
                 "SIZE = SUM(SIZE, 512)", "n = SUB(n, 1)", "GOTO top", "[B]", "BEGIN=BB", "FOOTER=BF", "[BB]",
                 "(B)+ = 0|511", "[BF]", "END\\d = 2", ""]).encode()
disk = bytearray(8 * 512)
disk[0:8] = b"ABC" + b"\0" + struct.pack("<I", 2)
disk[2 * 512:2 * 512 + 4] = b"BBBB"
disk[4 * 512 + 100:4 * 512 + 104] = b"END7"
open(out + "/two", "wb").write(doc + b"\0" + bytes(disk))
PY

# The properties readers start from the committed pictures, camera raw,
# audio and video fixtures, each cut to its first 64 KiB.
mkdir -p "$out/file_properties"
fixtures="$(cd "$(dirname "$0")/.." && pwd)/fixtures"
for f in "$fixtures"/images/* "$fixtures"/raw/* "$fixtures"/audio/* "$fixtures"/video/*; do
    case "$f" in *.txt|*.frames) continue ;; esac
    head -c 65536 "$f" >"$out/file_properties/$(basename "$(dirname "$f")")-$(basename "$f")"
done

# The scan state loader starts from the small file of the kernel tests,
# uncompressed behind the target's flag byte, and from the same file with one
# FAT candidate record in its section.
mkdir -p "$out/scan_state"
golden="$(cd "$(dirname "$0")/.." && pwd)/Kernel/golden/scan-state-small.hex"
python3 - "$golden" "$out/scan_state" <<'PY'
import struct, sys
plain = bytes.fromhex(open(sys.argv[1]).read().replace("\n", ""))
open(sys.argv[2] + "/small", "wb").write(b"\0" + plain)
at = plain.index(b"FATX", 93)
record = bytearray(609)
record[510:512] = b"\x55\xaa"
struct.pack_into("<IQQ", record, 512, 7, 63, 20480)
one = plain[:at + 8] + struct.pack("<I", 1) + bytes(record) + plain[at + 12:]
open(sys.argv[2] + "/fat-candidate", "wb").write(b"\0" + one)
# NTFS chosen too: its section, empty, and with one candidate and one record.
def ntfs(candidates, volumes, records, body):
    block = bytearray(4352)
    struct.pack_into("<BxxxIIB", block, 0, 0xF0, 4352, 512, 9)
    struct.pack_into("<Iiq", block, 0x10, 63, 2, -1)
    struct.pack_into("<III", block, 0x10F4, candidates, volumes, records)
    flags = struct.unpack_from("<I", plain, 53)[0] | 0x8
    head = plain[:53] + struct.pack("<I", flags) + plain[57:]
    at = head.index(b"ZFSX", 93)
    return b"\0" + head[:at] + b"NTFS\x30" + bytes(block) + body + head[at:]
open(sys.argv[2] + "/ntfs-empty", "wb").write(ntfs(0, 0, 0, b""))
boot = struct.pack("<IIQQIIQQII", 512, 4096, 4000, 100, 1, 2, 1000, 2000, 1024, 4096) + bytes(66)
candidate = struct.pack("<BIQqqqBQI", 0xE0, 172, 100, -1, -1, -1, 3, 0x10000, 3) + boot
found = struct.pack("<BIQiHBIHQqBQH", 0x90, 53, 300, 0, 1, 2, 0, 0, 5, -1, 12, 0, 0x85)
open(sys.argv[2] + "/ntfs-candidate", "wb").write(ntfs(1, 1, 1, candidate + b"\0" + found))

# One seed per family of the superblock and Unix detectors: the family chosen
# in the header and its section, with one candidate record, put in its place
# among the sections. The disk is zeroed, so a record is refused after it is
# read whole (the Ext one, made up over its range, and the HFS+ one load).
order = ["FATX", "EFAT", "NTFS", "HFSX", "EXT2", "UFSX", "REFS", "APFS", "ZFSX", "BTRS", "XFSX", "JFSX", "UDTF"]
device, last = 6000 * 512, (1 << 64) - 1
def cow(form, record, trailer):
    return struct.pack("<BQIBQI", form, device, 512, 9, last, 1) + b"\1" + record + (struct.pack("<Q", 0) if trailer else b"")
ext = struct.pack("<QQQIq", 100, 100 * 512, 4096, 0, -1) + struct.pack("<BIBBBB", 2, 4, 0, 0, 1, 1)
ext += struct.pack("<qQIq", -1, 0, 0, -1) + bytes(33) + struct.pack("<IQBH", 0, 0, 0, 0) + b"\0"
header = bytearray(512)
header[0:2] = b"H+"
struct.pack_into("<H", header, 2, 4)
struct.pack_into("<II", header, 40, 4096, 2048 * 512 // 4096)
hfs = struct.pack("<BQQQHiqqqBQQHH", 0x78, 100, 2048, 102, 0, 0, 100 * 512, 102 * 512, -1, 12, 0x37, 0, 0, 0)
hfs += bytes(header) + b"\0"
ufs = b"!" + struct.pack("<QQQIIQQ", 100, 100 * 512, 8192, 0, 0, 0, 0) + b"\1" + bytes(94)
ufs += struct.pack("<QQI", 100 * 512 + 65536, 228, 0) + bytes(1376) + struct.pack("<Q", 0) + bytes(169)
ufs += struct.pack("<IQB", 1, 0, 0) + bytes(2 * 169) + struct.pack("<H", 0) + b"\0"
btrfs = struct.pack("<BQQQIH", 1, 4, 4 * 512, 2048, 0x10000, 0) + bytes(64) + b"\1" + bytes(68)
btrfs += struct.pack("<QQ", 4 * 512 + 0x10000, 132) + bytes(4 * 4096) + struct.pack("<QIHBH", 0, 1, 1, 0, 0) + b"\0"
xfs = struct.pack("<BQQQIqQQI", 0x71, 100, 100 * 512, 2048, 0, -1, 2048 * 512, 2048 * 512, 614) + bytes(614)
xfs += struct.pack("<HqQIiIQI", 0, 100 * 512, 100, 0, 0, 1, 0, 0) + b"\0"
jfs = struct.pack("<BQQQIqQQI", 0x81, 100, 100 * 512, 2048, 0, 100 * 512 + 0x8000, 0, 0, 5231) + bytes(5231)
jfs += struct.pack("<qQIIBQI", 100 * 512 + 0x8000, 164, 0, 1, 0, 0, 0) + b"\0"
sections = {
    "EXT2": (0x20, struct.pack("<BIBIQq", 2, 512, 9, 511, device, -1) + bytes(1024) + struct.pack("<I", 1) + b"\1" + ext),
    "HFSX": (0x10, struct.pack("<BqIBI", 0x70, -1, 512, 9, 1) + hfs),
    "UFSX": (0x100, struct.pack("<BQqIBI", 0x10, device, -1, 512, 9, 511) + bytes(8192) + struct.pack("<I", 1) + ufs),
    "REFS": (0x200, struct.pack("<IQQ", 1, 100, 2048)),
    "BTRS": (0x800, cow(17, btrfs, False)),
    "XFSX": (0x1000, cow(1, xfs, True)),
    "JFSX": (0x2000, cow(1, jfs, True)),
}
for tag, (bit, body) in sections.items():
    seed = bytearray(plain)
    struct.pack_into("<I", seed, 53, struct.unpack_from("<I", seed, 53)[0] | bit)
    later = [t for t in order[order.index(tag) + 1:] if seed.find(t.encode(), 93) >= 0]
    at = seed.find(later[0].encode(), 93)
    seed[at:at] = tag.encode() + body
    open(sys.argv[2] + "/section-" + tag.lower(), "wb").write(b"\0" + bytes(seed))
PY

# update_responses: the first byte chooses the reader (0 version, 1 download
# information, 2 signature, 3 the update settings file); inventory_sources:
# files of a small machine as that target lays them out.
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out + "/update_responses", exist_ok=True)
update = {
    "version": b"\0" + b"26.0.3\r\n",
    "version-7-digits": b"\0" + b"2147484",
    "info": b"\1" + b"2048|https://updates.example/setup/ondrel-26.0.3.exe|Ondrel 26.0.3|<p>notes | with a bar</p>",
    "signature": b"\2" + bytes(range(64)) + b"MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\nsetup bytes",
    "settings": b"\3" + b"[Service]\nServer=https://updates.example\nPublicKey=AAAA\nTimeoutSeconds=30\n"
                b"[Updates]\nUpdate0_Version=26.0.2\nUpdate0_Title=Fixes\nUpdate0_Date=01-Jan-2025\n"
                b"Update0_Notes=\"<p>a, b</p>\"\nUpdate0_Setup=/u/26.0.2/setup\nUpdate1_Version=25.9.1\n",
}
for name, data in update.items():
    open(out + "/update_responses/" + name, "wb").write(data)

os.makedirs(out + "/inventory_sources", exist_ok=True)
files = {
    0: b"Example Computers\n", 1: b"Model 7\n", 3: b"3\n", 4: b"1.2.3\n", 5: b"Example Firmware\n",
    6: b"05/17/2024\n", 7: b"5.17\n", 9: b"Example Boards\n", 10: b"B-100\n",
    12: b"_SM3_" + bytes([0x18, 0x20, 3, 4]) + bytes(15),
    13: b"MemTotal:       16318480 kB\nMemFree:  1 kB\n",
    14: b"processor\t: 0\nmodel name\t: Example CPU\nphysical id\t: 0\nflags\t\t: fpu hypervisor\n\n"
        b"processor\t: 1\nmodel name\t: Example CPU\nphysical id\t: 0\n",
    15: b"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        b"40 22 0:50 / /mnt/with\\040space rw - nfs4 server:/export rw\n",
    16: b"E:ID_SERIAL_SHORT=S5SSNF0R123456\nE:ID_MODEL=Example\\x20SSD\n",
    17: b"E:ID_FS_LABEL=EFI\\x20SYSTEM\nE:ID_FS_UUID=ABCD-1234\n",
    19: b"8:0\n", 20: b"running\n", 21: b"1\n", 22: b"259:0\n",
    23: b"0x010601\n", 24: b"0x1a01\n", 25: b"0x2922\n", 26: b"0x1af4\n", 27: b"0x1100\n", 28: b"0x02\n",
    29: b"0x010802\n", 30: b"0x1a01\n", 31: b"0x5400\n",
    32: b"# list\n1a01  Example Silicon\n\t2922  Six-port SATA Controller\n\t5400  NVMe Controller\n",
    33: b"PRETTY_NAME=\"Example Linux 1\"\n", 34: b"6.1.0-1-amd64\n", 35: b"Linux\n", 36: b"0\n", 37: b"1\n",
}
links = {0: b"sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda",
         1: b"../../../0:0:0:0", 3: b"../../../bus/pci/drivers/ahci", 5: b"../../devices/pci0000:00/block/sda/sda1"}
seed = b""
for kind, data in files.items():
    seed += struct.pack("<BH", kind, len(data)) + data
for kind, data in links.items():
    seed += struct.pack("<BH", 38 + kind, len(data)) + data
open(out + "/inventory_sources/machine", "wb").write(seed)
PY
