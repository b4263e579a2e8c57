#!/bin/sh
# Instructions per host line of the controller7k image, counted by callgrind
# on the optimised build: a "CAN" line from the USB receive path to its
# queued reply, and each line of the command mix through `scan` alone.
#
#   bench/controller7k/callgrind_can.sh [N] [BUILD_DIR]
#
# N lines per run (default 2000); BUILD_DIR defaults to build/release.
# Set ANNOTATE=1 for the callgrind_annotate profile of the CAN line path.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${1:-2000}
build=${2:-$root/build/release}
driver=$build/bench/controller7k/c7k_line_driver
out=${TMPDIR:-/tmp}/c7k_callgrind.$$
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT

if [ ! -x "$driver" ]; then
    echo "no $driver: build the release preset first" >&2
    exit 1
fi

# Instructions collected inside FUNCTION over N lines of LINE, per line.
count() { # name function line [--scan]
    name=$1 fn=$2 line=$3
    shift 3
    file=$out/$(printf '%s' "$name" | tr -c 'A-Za-z0-9' '_').out
    valgrind --tool=callgrind --callgrind-out-file="$file" --collect-atstart=no \
        --toggle-collect="$fn" "$driver" "$@" "$line" "$n" >"$file.log" 2>&1 || {
        cat "$file.log" >&2
        exit 1
    }
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$file")
    [ -n "$total" ] || total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
    awk -v t="$total" -v n="$n" -v name="$name" \
        'BEGIN { printf "%-28s %10.0f instructions per line\n", name, t / n }'
    last_file=$file
}

# The same count split by who runs the instructions: the image's own code
# (with the Comms task's pass), the host kernel standing in for the chip's,
# and the peripheral models and world (what the chip does in hardware).
split() { # file
    callgrind_annotate --auto=no --threshold=100 "$1" | awk -v n="$n" '
        /^ *[0-9][0-9,]* / {
            ir = $1; gsub(",", "", ir)
            fn = $0; sub(/^ *[0-9,]+ +\([ 0-9.]+%\) +/, "", fn)
            if (fn ~ /PROGRAM TOTALS/) next
            sub(/^[^:]*:/, "", fn)
            if (fn ~ /^(sim::|board::host::)/) models += ir
            else if (fn ~ /^board::(Host)?Ctl::/) kernel += ir
            else image += ir
        }
        END {
            printf "    %-24s %10.0f\n", "image", image / n
            printf "    %-24s %10.0f\n", "host kernel", kernel / n
            printf "    %-24s %10.0f\n", "peripheral models, world", models / n
        }'
}

echo "controller7k, $n lines per figure, $(basename "$build") build"
echo
echo "From receive to queued reply (USB receive path, Comms task pass, scan, replies):"
count 'CAN<CR>' c7k_measured_line 'CAN\r'
can_file=$last_file
split "$last_file"
count 'CAN<CR><LF>' c7k_measured_line 'CAN\r\n'
split "$last_file"
echo
echo "scan alone:"
for cmd in CAN CAF CAI50 'CSS?' 'CA?' CS+ XVER LAMS PREF:CSS CSSASN050BXF000; do
    count "$cmd" c7k_measured_scan "$cmd\\r" --scan
done

if [ "${ANNOTATE:-0}" = 1 ]; then
    echo
    echo "Where the CAN<CR> line's instructions go, per line (inclusive, then self):"
    for mode in yes no; do
        callgrind_annotate --auto=no --threshold=100 --inclusive=$mode "$can_file" |
            awk -v n="$n" '/^ *[0-9][0-9,]* / && !/PROGRAM TOTALS/ {
                ir = $1; gsub(",", "", ir); fn = $0
                sub(/^ *[0-9,]+ +\([ 0-9.]+%\) +/, "", fn); sub(/ \[.*\]$/, "", fn)
                sub(/^.*\/work\/main\//, "", fn)
                if (ir / n >= 20) printf "%8.0f  %s\n", ir / n, fn }' | head -30
        echo
    done
fi
