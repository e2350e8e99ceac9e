#!/usr/bin/env python3
"""Test-side Ogg page surgery, independent of the program under test.

  ogg_surgery.py share-setup IN OUT   merge the page ending the setup header
                                      with the first audio page (renumbered,
                                      CRCs fixed): audio then starts on the
                                      setup's last page
  ogg_surgery.py setup-takes N IN OUT move the first N audio packets onto the
                                      page ending the setup header, which keeps
                                      granule position 0 (as some encoders lay
                                      out the start)
  ogg_surgery.py late-start IN OUT    add 63 to every audio granule position:
                                      a stream cut from a longer one
  ogg_surgery.py after-eos IN OUT     append an empty page of the stream
                                      after its end-of-stream page
  ogg_surgery.py bad-crc IN OUT       flip one body byte of the middle page
  ogg_surgery.py garbage IN OUT       insert 777 bytes between two audio pages
"""
import os
import struct
import sys

# The conformance suite's page CRC, shared by the test streams' writers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "conformance"))
from damage import ogg_crc as crc  # noqa: E402


def pages(data):
    out, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segs = data[at + 26]
        lacing = list(data[at + 27:at + 27 + segs])
        size = 27 + segs + sum(lacing)
        out.append(bytearray(data[at:at + size]))
        at += size
    return out


def build(flags, granule, serial, seq, lacing, body):
    p = bytearray(b"OggS\0" + bytes([flags]) + struct.pack("<qII", granule, serial, seq) + b"\0\0\0\0")
    p += bytes([len(lacing)]) + bytes(lacing) + body
    p[22:26] = struct.pack("<I", crc(p))
    return p


def refresh(page, seq=None):
    if seq is not None:
        page[18:22] = struct.pack("<I", seq)
    page[22:26] = b"\0\0\0\0"
    page[22:26] = struct.pack("<I", crc(page))
    return page


def split(page):
    segs = page[26]
    return list(page[27:27 + segs]), bytes(page[27 + segs:])


def setup_page_index(pg):
    ended = 0
    for i, p in enumerate(pg):
        ended += sum(1 for v in split(p)[0] if v < 255)
        if ended >= 3:
            return i
    raise SystemExit("no setup header")


def packet_ends(lacing):
    return [k + 1 for k, v in enumerate(lacing) if v < 255]


def main():
    take = 0
    if sys.argv[1] == "setup-takes":
        take = int(sys.argv.pop(2))
    mode, src, dst = sys.argv[1:4]
    data = open(src, "rb").read()
    pg = pages(data)
    if mode == "share-setup":
        i = setup_page_index(pg)
        la, ba = split(pg[i])
        lb, bb = split(pg[i + 1])
        if len(la) + len(lb) > 255 or pg[i + 1][5] & 1:
            raise SystemExit("pages too full to merge")
        serial, = struct.unpack("<I", pg[i + 1][14:18])
        granule, = struct.unpack("<q", pg[i + 1][6:14])
        merged = build((pg[i][5] & 1) | (pg[i + 1][5] & 4), granule, serial, i, la + lb, ba + bb)
        rest = [refresh(p, i + 1 + k) for k, p in enumerate(pg[i + 2:])]
        out = b"".join(pg[:i]) + merged + b"".join(rest)
    elif mode == "setup-takes":
        i = setup_page_index(pg)
        la, ba = split(pg[i])
        lb, bb = split(pg[i + 1])
        if pg[i + 1][5] & 1 or len(packet_ends(lb)) <= take:
            raise SystemExit("the first audio page does not hold %d whole packets" % take)
        segs = packet_ends(lb)[take - 1]
        moved = sum(lb[:segs])
        serial, = struct.unpack("<I", pg[i][14:18])
        granule, = struct.unpack("<q", pg[i + 1][6:14])
        head = build(pg[i][5], 0, serial, i, la + lb[:segs], ba + bb[:moved])
        tail = build(pg[i + 1][5], granule, serial, i + 1, lb[segs:], bb[moved:])
        out = b"".join(pg[:i]) + head + tail + b"".join(pg[i + 2:])
    elif mode == "late-start":
        for p in pg:
            g, = struct.unpack("<q", p[6:14])
            if g > 0:
                p[6:14] = struct.pack("<q", g + 63)
                refresh(p)
        out = b"".join(pg)
    elif mode == "after-eos":
        last = pg[-1]
        serial, seq = struct.unpack("<II", last[14:22])
        granule, = struct.unpack("<q", last[6:14])
        out = b"".join(pg) + build(4, granule, serial, seq + 1, [], b"")
    elif mode == "bad-crc":
        k = len(pg) // 2
        pg[k][-10] ^= 0x40
        out = b"".join(pg)
    elif mode == "garbage":
        k = len(pg) // 2
        out = b"".join(pg[:k]) + bytes((i * 37 + 11) & 0xFF for i in range(777)) + b"".join(pg[k:])
    else:
        raise SystemExit(__doc__)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
