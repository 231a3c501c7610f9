#!/usr/bin/env python3
# Writes scan-state-small.hex: the fixed header and the uncompressed stream of
# the small scan state that ScanStateFileTest saves, laid out field by field
# from the file format (not from the kernel's writer), 32 bytes a line.
import struct, sys

def u8(v): return struct.pack('<B', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)

comment = b'golden'
templates = b'[TEMPLATES]'
ranges = [(100, 1000)]
types = [2, 7]                      # jpg (parser row 4, variant 0), mng (row 13, variant 1)
codes = {2: 0xFF0005, 7: 0xFF010E}  # 0xFF0000 | variant << 8 | row + 1
found = [  # type, first sector, size, name, further runs
    (2, 140, 0x200, b'', []),
    (7, 300, 0x400, b'note', [(500, 0x200)]),
]
hits = [(120, 1), (900, 3)]         # FAT, exFAT boot sectors
client = b'client'

texts = len(comment)                # model, firmware and serial of the test disk are empty
header = b'FwSI' + u32(93) + u32(93 + texts + 16 * len(ranges) + 4 * len(types)) + u32(len(comment))
header += b'15.01.17\0' + u32(0) + u32(0) + u32(0) + u32(512) + u64(6000)
header += u32(len(ranges)) + u32(0x1 | 0x4 | 0x400) + u32(len(types)) + u8(0)
header += u32(1700000000) + u32(1700000600) + u32(0) + u64(250) + u32(0) + u32(len(found))
header += u8(0) + u8(0) + u8(0)
assert len(header) == 93

body = comment
body += b''.join(u64(s) for s, _ in ranges) + b''.join(u64(n) for _, n in ranges)
body += b''.join(u32(t) for t in types)
body += b'FATX' + u32(609) + u32(0) + u32(0) + u32(0)
body += b'EFAT' + u32(600) + u32(0) + u32(0) + u32(0)
body += b'ZFSX'
body += b'UDTF' + u32(len(templates)) + templates
body += b'FILE'
for t, first, size, name, runs in found:
    code = codes[t] | (1 << 30 if runs else 0) | (1 << 31 if name else 0)
    body += u32(code) + u64(first) + u64(size)
    if name:
        body += u32(len(name)) + name
    if runs:
        body += u64(len(runs)) + b''.join(u64(a) + u64(b) for a, b in runs)
body += b'MTDT' + u32(len(hits)) + b''.join(u64(s) + u32(k) for s, k in hits)
body += b'CLNT' + u32(len(client)) + client
body += b'CMPT'

data = (header + body).hex()
out = sys.argv[1] if len(sys.argv) > 1 else 'scan-state-small.hex'
with open(out, 'w') as f:
    for i in range(0, len(data), 64):
        f.write(data[i:i + 64] + '\n')
