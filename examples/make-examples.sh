#!/usr/bin/env bash
# Makes the two demo HEX files in this folder with srecord's srec_cat, in the
# layout the PSoC1 toolchain writes: 64-byte flash records in lower-case hex
# covering the whole flash, the protection area at upper address 0x0010 (one
# byte per four blocks), the checksum area at upper address 0x0020 (16-bit sum
# of all flash bytes, high byte first) and the end record, lines ended CR LF.
#
# Every 64-byte block starts with the 16 characters "Zendrik @0xAAAA " (its
# own address), followed by 48 bytes counting up from the block number, so a
# block that lands at the wrong address is easy to spot in a dump. The
# protection bytes repeat 00 55 aa ff.
#
# Running the script again gives byte-identical files.
set -euo pipefail
cd "$(dirname "$0")"

command -v srec_cat >/dev/null || { echo "srec_cat not found (Debian package srecord)" >&2; exit 1; }

# make_demo FILE FLASH_BYTES
make_demo() {
    local out=$1 size=$2
    local blocks=$((size / 64)) protect=$((size / 64 / 4))
    local flash=() b base j
    for ((b = 0; b < blocks; b++)); do
        base=$((b * 64))
        flash+=(-generate "$base" $((base + 16)) -repeat-string "$(printf 'Zendrik @0x%04X ' "$base")")
        flash+=(-generate $((base + 16)) $((base + 64)) -repeat-data)
        for ((j = 0; j < 48; j++)); do
            flash+=($(((b + j) & 255)))
        done
    done
    srec_cat '(' "${flash[@]}" ')' -Checksum_Positive_Big_Endian 0x200000 2 1 \
        -generate 0x100000 $((0x100000 + protect)) -repeat-data 0x00 0x55 0xaa 0xff \
        -o - -intel -output-block-size 64 -crlf \
        -enable=optional-address -disable=exec-start-address \
        | tr 'A-F' 'a-f' > "$out.tmp"
    mv "$out.tmp" "$out"
    echo "wrote $out"
}

make_demo demo-cy8c27443.hex 16384
make_demo demo-cy8c29466.hex 32768
