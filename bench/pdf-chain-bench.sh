#!/bin/bash
# PDF to print job, three chains side by side on the same documents:
#   zxfilter-cups   the CUPS filter, PDF in, job out (Ghostscript + zxfilter)
#   gs-pwgraster    Ghostscript's pwgraster device alone
#   classic         Ghostscript's cups device piped into CUPS's rastertopwg
# Each at the same paper size (Letter) and resolution, colour (sRGB 8-bit)
# and grey (sGray 8-bit). In every round the chains run one after another in
# a turning order; each run is timed as a whole process tree with
# /usr/bin/time (wall, user + system CPU, peak resident set of the largest
# process) and the time to the first byte of the job on standard output.
# Printed: medians per chain, and the median of the per-round ratios
# zxfilter-cups / other chain.
#
# Usage: bench/pdf-chain-bench.sh [-n ROUNDS] [-b BUILD_DIR] [-d DPI] [-p CPUS]
#                                 [-c colour|grey|both] [-o OUTPUT_DIR] [DOCUMENT.pdf ...]
# Without documents: Ghostscript's colour-management manual (Debian package
# ghostscript-doc), libtasn1's manual (libtasn1-doc) when installed, and a
# generated mixed document of 24 pages (bench/mixed-document.ps).
# -o keeps every job's output of the first round, for comparing bytes.
# -p runs every chain on those processors only (taskset -c, e.g. 0,1: a
# machine with two).
# zxfilter-cups renders with the build's zxrender (Ghostscript's library)
# when it is built, else with the gs program; ZXCUPS_RENDER (a path, or
# "gs") and ZXCUPS_RENDERERS=1 (one renderer, not two) choose otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
rounds=3
build="$repo/out/dev"
dpi=600
colours=both
keep=""
cpus=""
while getopts "n:b:d:c:o:p:h" opt; do
    case $opt in
    n) rounds=$OPTARG ;;
    b) build=$OPTARG ;;
    d) dpi=$OPTARG ;;
    c) colours=$OPTARG ;;
    o) keep=$OPTARG ;;
    p) cpus=$OPTARG ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

cups_filter="$build/cups/zxfilter-cups"
zxfilter="$build/filter/zxfilter"
rastertopwg=/usr/lib/cups/filter/rastertopwg
for program in "$cups_filter" "$zxfilter" /usr/bin/time; do
    [ -x "$program" ] || { echo "missing $program (build zxfilter and zxfilter-cups first)" >&2; exit 2; }
done
command -v gs >/dev/null || { echo "Ghostscript (gs) is not installed" >&2; exit 2; }
render=${ZXCUPS_RENDER:-}
if [ -z "$render" ]; then
    if [ -x "$build/renderer/zxrender" ]; then render="$build/renderer/zxrender"; else render=gs; fi
fi
renderers=${ZXCUPS_RENDERERS:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/pdf-chain-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/xy100/bin/inf" "$work/tmp"
cp "$repo/models/xy100/"* "$work/data/xy100/bin/inf/"
printf '*PPD-Adobe: "4.3"\n*ZXModel: "xy100"\n*DefaultPageSize: Letter\n' > "$work/queue.ppd"
# Letter at the filter's pixel size (the model's 600 dpi table, scaled).
read -r width height < <(awk -v dpi="$dpi" '$1 == "Letter:" { printf "%d %d\n", $2 * dpi / 600, $3 * dpi / 600 }' \
    "$repo/models/xy100/paperinfo600")

documents=("$@")
if [ ${#documents[@]} -eq 0 ]; then
    for doc in /usr/share/doc/ghostscript/GS9_Color_Management.pdf /usr/share/doc/libtasn1-doc/libtasn1.pdf; do
        if [ -r "$doc" ]; then documents+=("$doc"); else echo "note: $doc not installed, skipped" >&2; fi
    done
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/mixed.pdf" "$here/mixed-document.ps"
    documents+=("$work/mixed.pdf")
fi

pages_of() {
    gs -q -dNODISPLAY -dSAFER --permit-file-read="$1" -sDoc="$1" -c "Doc (r) file runpdfbegin pdfpagecount = quit"
}

# The three chains as argument vectors for `sh -c`, by colour.
chain_command() { # chain colour document
    local space=19 option="" 
    if [ "$2" = grey ]; then space=18; option="ColorModel=Gray"; fi
    local gsargs="-q -dSAFER -dBATCH -dNOPAUSE -r$dpi -g${width}x$height -dFIXEDMEDIA -dPDFFitPage"
    gsargs+=" -dcupsColorSpace=$space -dcupsBitsPerColor=8 -sOutputFile=-"
    case $1 in
    zxfilter-cups)
        echo "exec env PPD='$work/queue.ppd' ZXDATADIR='$work/data' TMPDIR='$work/tmp' ZXCUPS_ZXFILTER='$zxfilter'" \
            "ZXCUPS_RENDER='$render' ZXCUPS_RENDERERS='$renderers' ZXCUPS_DPI=$dpi '$cups_filter' 1 bench bench 1 '$option' '$3'" ;;
    gs-pwgraster) echo "exec gs -sDEVICE=pwgraster $gsargs '$3'" ;;
    classic) echo "gs -sDEVICE=cups $gsargs '$3' | '$rastertopwg' 1 bench bench 1 ''" ;;
    esac
}

chains=(zxfilter-cups gs-pwgraster)
if [ -x "$rastertopwg" ]; then chains+=(classic); else echo "note: $rastertopwg not installed, classic chain skipped" >&2; fi

# One run: appends "wall cpu maxrss_kib ttfb_s bytes" to $work/<key>.
run_one() { # key chain colour document round
    local key=$1 cmd out="/dev/null"
    cmd=$(chain_command "$2" "$3" "$4")
    if [ -n "$keep" ] && [ "$5" = 1 ]; then out="$keep/$(basename "$4" .pdf)-$3-$2.job"; fi
    local start first status
    start=$(date +%s%N)
    set +e
    local pin=()
    [ -z "$cpus" ] || pin=(taskset -c "$cpus")
    /usr/bin/time -o "$work/time" -f '%e %U %S %M' "${pin[@]}" sh -c "$cmd" 2>"$work/stderr" |
        { head -c1 > "$work/first"; date +%s%N > "$work/first-at"; cat >> "$work/first"; } 
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        echo "$2 $3 on $4 failed (status $status):" >&2; tail -5 "$work/stderr" >&2; exit 1
    fi
    first=$(cat "$work/first-at")
    [ "$out" = /dev/null ] || cp "$work/first" "$out"
    local bytes
    bytes=$(stat -c %s "$work/first")
    awk -v s="$start" -v f="$first" -v b="$bytes" '{ printf "%s %.3f %d %.3f %d\n", $1, $2 + $3, $4, (f - s) / 1e9, b }' \
        "$work/time" >> "$work/$key"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }
ratio_median() { paste -d' ' "$1" "$2" | awk -v c="$3" -v n="$(($3 + 5))" '{ if ($n > 0) printf "%.3f\n", $c / $n }' | median; }

case $colours in both) colour_list=(colour grey) ;; colour | grey) colour_list=("$colours") ;; *) exit 2 ;; esac
[ -z "$keep" ] || mkdir -p "$keep"

echo "PDF -> job, Letter ${width}x$height at $dpi dpi, $rounds rounds (+1 warm-up), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "zxfilter-cups renders with $render; renderers for a PDF: ${renderers:-two from 2 pages on, with 3 processors or more}${cpus:+; every chain on processors $cpus only}"
for doc in "${documents[@]}"; do
    pages=$(pages_of "$doc")
    for colour in "${colour_list[@]}"; do
        base="$(basename "$doc" .pdf)-$colour"
        for chain in "${chains[@]}"; do run_one warmup "$chain" "$colour" "$doc" 0; done
        for ((round = 1; round <= rounds; ++round)); do
            # Turn the order every round so that no chain always runs first.
            n=${#chains[@]}
            for ((i = 0; i < n; ++i)); do
                chain=${chains[$(((i + round) % n))]}
                run_one "$base-$chain" "$chain" "$colour" "$doc" "$round"
            done
        done
        echo
        echo "$(basename "$doc") ($pages pages), $colour"
        printf '  %-14s %8s %8s %9s %9s %10s\n' chain "wall s" "CPU s" "RSS MiB" "1st byte" "job MB"
        for chain in "${chains[@]}"; do
            f="$work/$base-$chain"
            printf '  %-14s %8s %8s %9.1f %9s %10.2f\n' "$chain" "$(column_median "$f" 1)" "$(column_median "$f" 2)" \
                "$(column_median "$f" 3 | awk '{ print $1 / 1024 }')" "$(column_median "$f" 4)" \
                "$(column_median "$f" 5 | awk '{ print $1 / 1e6 }')"
        done
        for chain in "${chains[@]:1}"; do
            printf '  zxfilter-cups / %-13s wall %s  CPU %s  first byte %s\n' "$chain" \
                "$(ratio_median "$work/$base-zxfilter-cups" "$work/$base-$chain" 1)" \
                "$(ratio_median "$work/$base-zxfilter-cups" "$work/$base-$chain" 2)" \
                "$(ratio_median "$work/$base-zxfilter-cups" "$work/$base-$chain" 4)"
        done
    done
done
