#!/usr/bin/env python3
"""Makes damaged copies of an Ogg stream for robustness tests.

usage: damage.py KIND SEED IN OUT
Kinds: truncate-half, truncate-header, truncate-odd, flip-audio (bit flips
in an audio page, CRC fixed so the packet reaches the decoder), bad-crc,
drop-page, garbage-between, duplicate-page, zero-audio-page (packet data
zeroed, CRC fixed). Prints a one-line description.
"""
import random
import struct
import sys

POLY = 0x04C11DB7


def crc_table():
    t = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ POLY) if r & 0x80000000 else (r << 1)
        t.append(r & 0xFFFFFFFF)
    return t


TABLE = crc_table()


def ogg_crc(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[((crc >> 24) ^ b) & 0xFF]
    return crc


def pages(data):
    """Yields (offset, length, header_len) for each page found by parsing."""
    out = []
    pos = 0
    while pos + 27 <= len(data):
        if data[pos:pos + 4] != b"OggS":
            raise SystemExit("not a clean Ogg stream at byte %d" % pos)
        nseg = data[pos + 26]
        hlen = 27 + nseg
        body = sum(data[pos + 27:pos + 27 + nseg])
        out.append((pos, hlen + body, hlen))
        pos += hlen + body
    return out


def refresh_crc(page):
    page = bytearray(page)
    page[22:26] = b"\0\0\0\0"
    page[22:26] = struct.pack("<I", ogg_crc(page))
    return bytes(page)


def audio_pages(pg, data):
    """Pages whose granule is set and nonzero: past the headers."""
    idx = []
    for i, (off, _, _) in enumerate(pg):
        gran = struct.unpack("<q", data[off + 6:off + 14])[0]
        if gran > 0 and i + 1 < len(pg):
            idx.append(i)
    return idx or [len(pg) - 1]


def main():
    kind, seed, src, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    rng = random.Random(seed)
    data = open(src, "rb").read()
    pg = pages(data)
    aud = audio_pages(pg, data)
    pick = aud[rng.randrange(len(aud))]
    off, length, hlen = pg[pick]
    page = data[off:off + length]
    if kind == "truncate-half":
        out, what = data[:len(data) // 2], "cut to %d of %d bytes" % (len(data) // 2, len(data))
    elif kind == "truncate-header":
        cut = pg[1][0] + min(pg[1][1] // 2, 40)
        out, what = data[:cut], "cut to %d bytes, inside the second header page" % cut
    elif kind == "truncate-odd":
        cut = off + hlen + (length - hlen) // 3
        out, what = data[:cut], "cut to %d bytes, inside audio page %d" % (cut, pick)
    elif kind == "flip-audio":
        body = bytearray(page)
        flips = []
        for _ in range(4):
            bit = rng.randrange(hlen * 8, length * 8)
            body[bit // 8] ^= 1 << (bit % 8)
            flips.append(off * 8 + bit)
        out = data[:off] + refresh_crc(body) + data[off + length:]
        what = "4 bit flips in audio page %d (bits %s), CRC recomputed" % (pick, ",".join(map(str, flips)))
    elif kind == "zero-audio-page":
        body = bytearray(page)
        body[hlen:] = bytes(length - hlen)
        out = data[:off] + refresh_crc(body) + data[off + length:]
        what = "audio page %d body zeroed, CRC recomputed" % pick
    elif kind == "bad-crc":
        body = bytearray(page)
        body[22] ^= 0x5A
        out = data[:off] + bytes(body) + data[off + length:]
        what = "audio page %d has a wrong CRC" % pick
    elif kind == "drop-page":
        out, what = data[:off] + data[off + length:], "audio page %d removed" % pick
    elif kind == "garbage-between":
        junk = bytes(rng.randrange(256) for _ in range(777)).replace(b"OggS", b"OggX")
        out = data[:off] + junk + data[off:]
        what = "777 garbage bytes before audio page %d" % pick
    elif kind == "duplicate-page":
        out, what = data[:off + length] + page + data[off + length:], "audio page %d repeated" % pick
    else:
        raise SystemExit("unknown kind " + kind)
    open(dst, "wb").write(out)
    print(what)


if __name__ == "__main__":
    main()
