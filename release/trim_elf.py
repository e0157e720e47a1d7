#!/usr/bin/env python3
"""Cuts an executable down to what the kernel and the dynamic loader read: its segments. Drops the
section header table and every section outside the segments (what strip leaves: the section
names), as only debuggers and other tools look at them.

    release/trim_elf.py FILE     # rewrites FILE in place
"""
import struct
import sys


def trim(path):
    with open(path, 'rb') as f:
        image = bytearray(f.read())
    if image[:4] != b'\x7fELF' or image[4] != 2 or image[5] != 1:
        sys.exit(f'trim_elf: {path}: not a 64-bit little-endian ELF file')
    phoff, = struct.unpack_from('<Q', image, 0x20)
    phentsize, phnum = struct.unpack_from('<HH', image, 0x36)
    end = phoff + phentsize * phnum
    for i in range(phnum):
        offset, = struct.unpack_from('<Q', image, phoff + i * phentsize + 0x08)
        filesz, = struct.unpack_from('<Q', image, phoff + i * phentsize + 0x20)
        end = max(end, offset + filesz)
    struct.pack_into('<Q', image, 0x28, 0)           # e_shoff
    struct.pack_into('<HHH', image, 0x3A, 0, 0, 0)   # e_shentsize, e_shnum, e_shstrndx
    with open(path, 'wb') as f:
        f.write(image[:end])


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    trim(sys.argv[1])
