"""Checks the code signature of a thin arm64 Mach-O executable, as the kernel
of an Apple silicon Mac would before it runs it: the LC_CODE_SIGNATURE blob
holds a CodeDirectory whose SHA-256 page hashes match every page of the file
up to the signature. An unsigned or stale (changed after signing) arm64
executable is killed at exec. Prints the figures; exits 1 on any mismatch.

Usage: check_code_signature.py EXECUTABLE
"""
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
LC_CODE_SIGNATURE = 0x1D
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
CS_HASHTYPE_SHA256 = 2
CS_ADHOC = 0x2


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    magic, _cputype, _subtype, _filetype, ncmds, _sizeofcmds, _flags, _reserved = struct.unpack_from("<8I", data, 0)
    if magic != MH_MAGIC_64:
        fail(f"{path}: not a thin 64-bit Mach-O file")
    offset = 32
    signature = None
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<2I", data, offset)
        if cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<2I", data, offset + 8)
        offset += cmdsize
    if signature is None:
        fail(f"{path}: no code signature (an arm64 executable without one is killed at exec)")
    dataoff, datasize = signature
    blob_magic, _length, count = struct.unpack_from(">3I", data, dataoff)
    if blob_magic != CSMAGIC_EMBEDDED_SIGNATURE:
        fail(f"{path}: the signature is no embedded signature (magic {blob_magic:#x})")
    directory = None
    for index in range(count):
        slot, slot_offset = struct.unpack_from(">2I", data, dataoff + 12 + 8 * index)
        if slot == CSSLOT_CODEDIRECTORY:
            directory = dataoff + slot_offset
    if directory is None:
        fail(f"{path}: the signature has no CodeDirectory")
    (cd_magic, _cd_length, version, flags, hash_offset, _ident_offset, _special, code_slots,
     code_limit) = struct.unpack_from(">9I", data, directory)
    hash_size, hash_type, _platform, page_shift = struct.unpack_from(">4B", data, directory + 36)
    if cd_magic != CSMAGIC_CODEDIRECTORY:
        fail(f"{path}: bad CodeDirectory magic {cd_magic:#x}")
    if version >= 0x20300:
        code_limit_64 = struct.unpack_from(">Q", data, directory + 56)[0]
        if code_limit_64:
            code_limit = code_limit_64
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        fail(f"{path}: page hashes are not SHA-256 (type {hash_type}, size {hash_size})")
    if not flags & CS_ADHOC:
        fail(f"{path}: not an ad-hoc signature (flags {flags:#x})")
    if code_limit != dataoff:
        fail(f"{path}: the signature covers {code_limit} bytes, but lies at {dataoff}")
    page = 1 << page_shift
    if code_slots != (code_limit + page - 1) // page:
        fail(f"{path}: {code_slots} page hashes for {code_limit} bytes in pages of {page}")
    stale = 0
    for index in range(code_slots):
        start = index * page
        expected = data[directory + hash_offset + index * hash_size:directory + hash_offset + (index + 1) * hash_size]
        if hashlib.sha256(data[start:min(start + page, code_limit)]).digest() != expected:
            stale += 1
    if stale:
        fail(f"{path}: {stale} of {code_slots} page hashes do not match the file (a stale signature)")
    print(f"{path}: ad-hoc signature, {code_slots} of {code_slots} page hashes match ({page}-byte pages)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    main(sys.argv[1])
