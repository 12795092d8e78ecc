#!/bin/bash
# Soak of the printer application: a private zxprinter on 127.0.0.1 with 8
# printers on file:// directories takes a burst of jobs at once (PDF, JPEG,
# PNG and PWG raster; some with copies, collated or not, some two-sided),
# while some of them are cancelled at random moments. Once every job has
# ended it checks what reached the devices and what the server says:
#   - each completed job's file decodes with zxjobinfo and holds the sides
#     expected (pages x copies; a two-sided collated copy starts on a front
#     side, two-sided uncollated copies repeat whole sheets), and the job's
#     job-impressions-completed says the same;
#   - each cancelled job's file, if one was kept, decodes (whole, or cut
#     well-formed: zxjobinfo's "Cancelled:" line, status 1);
#   - no job is aborted, no job has two files, no partial file is left, and
#     the server's TMPDIR and spool directory are empty.
# Then, on the idle server, it times the PDF document through the printer
# application (submit to completed) against zxfilter-cups on the same
# document with the generated PPD, in alternating rounds. One table at the
# end: wall time and jobs per minute of the burst, the server's peak RSS
# (VmHWM) and most open file descriptors (sampled during the burst), and
# the two PDF times (medians). Exit status 1 on any failed check, 2 on bad
# usage or a missing program.
#
# Usage: bench/printer-app-soak.sh [-b BUILD_DIR] [--dpi 600|300|150] [--jobs N]
#            [--cancels N] [--parallel N] [--rounds N] [--seed N] [--timeout SECONDS]
#            [--formats pdf,jpeg,png,pwg]
# BUILD_DIR (default out/release) needs the targets zxprinter zxfilter
# zxfilter-cups zxjobinfo zx_ppd_files zxpwgsample zxmakepage. --dpi 150
# makes a quick run; 600 is the printers' real resolution. The same --seed
# makes the same jobs and cancels again (the moments differ with the
# machine's speed). --formats picks the documents of the burst (default all
# four); the PDF is timed in any case.
# shellcheck disable=SC2016  # $uri, $job, $name ... in single quotes are ipptool's own variables
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build="$repo/out/release"
dpi=600
jobs=200
cancels=20
parallel=12
rounds=5
seed=$(( $(date +%s) % 32768 ))
timeout=3600
job_formats=pdf,jpeg,png,pwg
printers=8
user=soak

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/shellcheck/' "$0"; exit 2; }
number() { # option value: a whole number, or usage
    [[ $2 =~ ^[0-9]+$ ]] || { echo "$1 needs a whole number, not \"$2\"" >&2; exit 2; }
    echo "$2"
}
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || case $1 in -h | --help) ;; *) echo "$1 needs a value" >&2; exit 2 ;; esac
    case $1 in
    -b | --build) build=$2 ;;
    --dpi) dpi=$(number "$1" "$2") ;;
    --jobs) jobs=$(number "$1" "$2") ;;
    --cancels) cancels=$(number "$1" "$2") ;;
    --parallel) parallel=$(number "$1" "$2") ;;
    --rounds) rounds=$(number "$1" "$2") ;;
    --seed) seed=$(number "$1" "$2") ;;
    --timeout) timeout=$(number "$1" "$2") ;;
    --formats) job_formats=$2 ;;
    -h | --help) usage ;;
    *) echo "unknown option $1" >&2; usage ;;
    esac
    shift 2
done
case $dpi in 150 | 300 | 600) ;; *) echo "--dpi must be 150, 300 or 600" >&2; exit 2 ;; esac
if [ "$jobs" -lt 1 ] || [ "$jobs" -gt 9999 ] || [ "$cancels" -gt "$jobs" ] || [ "$parallel" -lt 1 ] || [ "$rounds" -lt 1 ]; then
    echo "need 1 <= --jobs <= 9999, --cancels <= --jobs, --parallel >= 1, --rounds >= 1" >&2
    exit 2
fi

zxprinter="$build/printer_app/zxprinter"
zxfilter="$build/filter/zxfilter"
cups_filter="$build/cups/zxfilter-cups"
zxjobinfo="$build/jobinfo/zxjobinfo"
pwgsample="$build/tests/printer_app/zxpwgsample"
makepage="$build/bench/zxmakepage"
ppd="$build/cups/zelnor-xy100.ppd"
for program in "$zxprinter" "$zxfilter" "$cups_filter" "$zxjobinfo" "$pwgsample" "$makepage"; do
    [ -x "$program" ] || { echo "missing $program (build zxprinter zxfilter zxfilter-cups zxjobinfo zx_ppd_files zxpwgsample zxmakepage in $build)" >&2; exit 2; }
done
[ -r "$ppd" ] || { echo "missing $ppd (build the target zx_ppd_files)" >&2; exit 2; }
for program in gs ipptool setsid shuf; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 2; }
done

# Everything of the run lives under one directory, removed on every path.
work=$(mktemp -d "${TMPDIR:-/tmp}/printer-app-soak.XXXXXX")
state="$work/state"   # SNAP_COMMON: state file, spool directory, log, control socket
spool="$state/zxprinter.d"
server_tmp="$work/tmp"
outdir="$work/out"    # one directory per printer
server_pid=""
background=()         # the script's own helper processes

stop_server() { # seconds to wait after SIGTERM; status 1 when it had to be killed
    [ -n "$server_pid" ] || return 0
    local pid=$server_pid waited=0
    server_pid=""
    kill -TERM "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $(($1 * 10)) ]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$pid" 2>/dev/null; then
        # The server leads its own process group: its filters go with it.
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    wait "$pid" 2>/dev/null || true
    kill -KILL -- "-$pid" 2>/dev/null || true
    return 0
}
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local pid
    for pid in "${background[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    stop_server 30 || true
    for pid in "${background[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM

mkdir -p "$state" "$server_tmp" "$outdir" "$work/data/xy100/bin/inf" "$work/docs" "$work/jobs" "$work/ipp" \
    "$work/cups-tmp" "$work/timing"
cp "$repo/models/xy100/"* "$work/data/xy100/bin/inf/"

now() { date +%s%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }
log() { printf '[%6.1f s] %s\n' "$(awk -v a="$start_ns" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')" "$*"; }
start_ns=$(now)

# ---------------------------------------------------------------- documents
# A4 at the run's resolution (the model's 600-dpi table, scaled).
read -r a4_width a4_height < <(awk -v dpi="$dpi" '$1 == "A4:" { printf "%d %d\n", $2 * dpi / 600, $3 * dpi / 600 }' \
    "$repo/models/xy100/paperinfo600")
docs="$work/docs"
log "making the documents (A4 is ${a4_width}x$a4_height at $dpi dpi)"
# PDF: the first three pages of the mixed benchmark document (a photo and
# text on each; three, so that two-sided copies need a white back side).
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$docs/mixed-24.pdf" "$here/mixed-document.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=3 -sOutputFile="$docs/document.pdf" \
    "$docs/mixed-24.pdf"
rm "$docs/mixed-24.pdf"
# Ghostscript paints a P6 file of zxmakepage's (its three header lines skipped).
ppm_to_image() { # device kind width height output
    "$makepage" "$2" "$3" "$4" > "$docs/image.ppm"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE="$1" -dJPEGQ=90 -r72 -g"$3x$4" --permit-file-read="$docs/" \
        -sOutputFile="$5" -c "/f ($docs/image.ppm) (r) file def 3 { f 256 string readline pop pop } repeat
            $3 $4 scale $3 $4 8 [$3 0 0 -$4 0 $4] f false 3 colorimage showpage"
    rm "$docs/image.ppm"
}
ppm_to_image jpeg photo 1600 1200 "$docs/photo.jpg"   # a photo: gradients with noise
ppm_to_image png16m chart 1200 900 "$docs/chart.png"  # a chart: bars, a grey ramp, marks
# PWG raster: two text pages at the paper info size, sRGB 8-bit.
"$makepage" text "$a4_width" "$a4_height" 2 > "$docs/pages.ppm"
"$pwgsample" srgb-8 "$dpi" "$docs/pages.ppm" "$docs/pages.pwg" >/dev/null
rm "$docs/pages.ppm"

formats=(pdf jpeg png pwg)
IFS=, read -r -a job_formats <<< "$job_formats"
for format in "${job_formats[@]}"; do
    [[ " ${formats[*]} " == *" $format "* ]] || { echo "--formats: unknown format \"$format\"" >&2; exit 2; }
done
declare -A doc_file=([pdf]="$docs/document.pdf" [jpeg]="$docs/photo.jpg" [png]="$docs/chart.png" [pwg]="$docs/pages.pwg")
declare -A doc_type=([pdf]=application/pdf [jpeg]=image/jpeg [png]=image/png [pwg]=image/pwg-raster)
declare -A doc_pages=([pdf]=3 [jpeg]=1 [png]=1 [pwg]=2)
pdf_pages=$(gs -q -dNODISPLAY -dSAFER --permit-file-read="$docs/document.pdf" -sDoc="$docs/document.pdf" \
    -c "Doc (r) file runpdfbegin pdfpagecount = quit")
[ "$pdf_pages" = "${doc_pages[pdf]}" ] || { echo "the PDF document has $pdf_pages pages, not ${doc_pages[pdf]}" >&2; exit 1; }
for format in "${formats[@]}"; do
    printf '  %-5s %-17s %2d page(s) %8.2f MB\n' "$format" "${doc_type[$format]}" "${doc_pages[$format]}" \
        "$(stat -c %s "${doc_file[$format]}" | awk '{ print $1 / 1e6 }')"
done

# ---------------------------------------------------------------- the server
# Both front ends render with the build's zxrender when it is built, else
# with the gs program.
render=gs
[ ! -x "$build/renderer/zxrender" ] || render="$build/renderer/zxrender"
server_env=(env SNAP_COMMON="$state" XDG_CONFIG_HOME="$state" ZXDATADIR="$work/data" TMPDIR="$server_tmp"
    ZXCUPS_ZXFILTER="$zxfilter" ZXCUPS_RENDER="$render" ZXPRINTER_DPI="$dpi")
server_options=(-o listen-hostname=127.0.0.1 -o tls=off -o log-level=info -o "log-file=$state/zxprinter.log")
# file:// printers write only below the directories this option names; a
# server that does not know the option yet writes anywhere.
if grep -qa -- 'file-directories' "$zxprinter"; then
    server_options+=(-o "file-directories=$outdir")
else
    log "note: this zxprinter has no -o file-directories; started without it"
fi

# One request, as ipptool's test file: the operation attributes every
# request of the run has, then the lines given.
ipp_request() { # name operation lines...
    printf '{\n NAME "%s"\n OPERATION %s\n GROUP operation-attributes-tag\n' "$1" "$2"
    printf ' ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n'
    printf ' ATTR uri printer-uri $uri\n ATTR name requesting-user-name %s\n' "$user"
    shift 2
    printf ' %s\n' "$@"
    printf '}\n'
}
ipp_request Up Get-Printer-Attributes 'STATUS successful-ok' 'STATUS client-error-not-found' > "$work/ipp/up.test"
ipp_request Status Get-Job-Attributes 'ATTR integer job-id $job' 'STATUS successful-ok' 'DISPLAY job-state' \
    'DISPLAY job-state-reasons' 'DISPLAY job-impressions-completed' 'DISPLAY job-state-message' > "$work/ipp/status.test"
# Asks again every 0.15 s until the job has started (or ended), at most 20 minutes.
ipp_request Started Get-Job-Attributes 'ATTR integer job-id $job' 'STATUS successful-ok' \
    'EXPECT job-state OF-TYPE enum WITH-VALUE >4 REPEAT-NO-MATCH' 'REPEAT-LIMIT 8000' 'DELAY "0,0.15"' \
    > "$work/ipp/started.test"
ipp_request Cancel Cancel-Job 'ATTR integer job-id $job' 'STATUS successful-ok' > "$work/ipp/cancel.test"
ipp_request Active Get-Jobs 'ATTR keyword which-jobs not-completed' 'ATTR keyword requested-attributes job-id' \
    'STATUS successful-ok' 'DISPLAY job-id' > "$work/ipp/active.test"
# The value ipptool displayed for an attribute ("name (type) = value").
displayed() { sed -n "s/^ *$1 ([^)]*) = //p" | tail -1; }
printer_uri() { echo "ipp://127.0.0.1:$port/ipp/print/$1"; }

for _ in 1 2 3; do
    port=$(shuf -i 20000-59999 -n 1)
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi  # taken
    # In a session of its own, so that its filters can be ended with it.
    "${server_env[@]}" setsid "$zxprinter" server -o "server-port=$port" "${server_options[@]}" \
        > "$work/server.out" 2>&1 &
    server_pid=$!
    deadline=$(($(date +%s) + 30))
    until ipptool -T 5 -q "ipp://127.0.0.1:$port/ipp/print" "$work/ipp/up.test" 2>/dev/null &&
        [ -S "$state/zxprinter.sock" ]; do
        if ! kill -0 "$server_pid" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
            stop_server 5 || true
            break
        fi
        sleep 0.1
    done
    [ -z "$server_pid" ] || break
    echo "zxprinter did not start on port $port:" >&2
    tail -5 "$work/server.out" "$state/zxprinter.log" 2>/dev/null >&2 || true
done
[ -n "$server_pid" ] || { echo "zxprinter did not start (3 attempts)" >&2; exit 1; }
log "zxprinter runs as process $server_pid on 127.0.0.1:$port"
for ((p = 1; p <= printers; ++p)); do
    mkdir "$outdir/p$p"
    if ! "${server_env[@]}" "$zxprinter" add -d "p$p" -v "file://$outdir/p$p" -m zelnor_xy100 > "$work/add.out" 2>&1; then
        echo "zxprinter add p$p failed:" >&2; cat "$work/add.out" >&2; exit 1
    fi
done

# ---------------------------------------------------------------- the jobs
# Each job: printer, format, copies, collated or not, sides; and for the
# ones cancelled, how: "after" a random delay of up to 4 s from its
# submission (often still queued), or "printing" up to 0.5 s after it was
# seen started.
RANDOM=$seed
width=$(( ${#jobs} > 3 ? ${#jobs} : 3 ))
order=()
for ((k = 1; k <= jobs; ++k)); do order+=("$k"); done
for ((k = jobs - 1; k > 0; --k)); do  # shuffle (Fisher-Yates), the first ones are cancelled
    j=$((RANDOM % (k + 1)))
    t=${order[k]}; order[k]=${order[j]}; order[j]=$t
done
declare -A cancel_how=() cancel_ms=()
for ((c = 0; c < cancels; ++c)); do
    k=${order[c]}
    if ((c % 2)); then cancel_how[$k]=printing; cancel_ms[$k]=$((RANDOM % 500)); else cancel_how[$k]=after; cancel_ms[$k]=$((RANDOM % 4000)); fi
done
declare -A job_printer=() job_format=() job_copies=() job_collate=() job_sides=() job_name=()
for ((k = 1; k <= jobs; ++k)); do
    job_printer[$k]=p$(((k - 1) % printers + 1))
    job_format[$k]=${job_formats[RANDOM % ${#job_formats[@]}]}
    copies=1
    if ((RANDOM % 10 >= 6)); then copies=$((2 + RANDOM % 2)); fi
    collate=no
    if ((copies > 1 && RANDOM % 2)); then collate=yes; fi
    sides=one-sided
    if ((RANDOM % 3 == 0)); then sides=two-sided-long-edge; fi
    job_copies[$k]=$copies; job_collate[$k]=$collate; job_sides[$k]=$sides
    job_name[$k]=$(printf 'soak-%0*d' "$width" "$k")
    lines=("ATTR name job-name ${job_name[$k]}" "ATTR mimeMediaType document-format ${doc_type[${job_format[$k]}]}"
        'GROUP job-attributes-tag' "ATTR keyword sides $sides")
    if ((copies > 1)); then lines+=("ATTR integer copies $copies"); fi
    if [ "$collate" = yes ]; then lines+=('ATTR keyword multiple-document-handling separate-documents-collated-copies'); fi
    lines+=("FILE ${doc_file[${job_format[$k]}]}" 'STATUS successful-ok' 'EXPECT job-id' 'DISPLAY job-id')
    ipp_request Print Print-Job "${lines[@]}" > "$work/jobs/$k.test"
done

# The sides a whole job prints: pages x copies one-sided; two-sided
# uncollated copies repeat whole sheets (a white back side completes an odd
# page); two-sided collated copies each start on a front side (every copy
# but the last completed to whole sheets).
expected_sides() { # pages copies collate sides
    local pages=$1 copies=$2 sheet_sides=$((($1 + 1) / 2 * 2))
    if [ "$4" = one-sided ] || [ "$copies" -eq 1 ]; then echo $((pages * copies))
    elif [ "$3" = yes ]; then echo $(((copies - 1) * sheet_sides + pages))
    else echo $((copies * sheet_sides)); fi
}

# The server's peak RSS and open descriptors, ten times a second.
sample_server() { # pid file
    local key value rest hwm=0 rss=0 most=0 fds
    shopt -s nullglob
    while [ ! -e "$work/stop-sampling" ] && [ -d "/proc/$1" ]; do
        while read -r key value rest; do
            case $key in VmHWM:) hwm=$value ;; VmRSS:) rss=$value ;; esac
        done < "/proc/$1/status" 2>/dev/null || true
        fds=("/proc/$1/fd/"*)
        if [ ${#fds[@]} -gt "$most" ]; then most=${#fds[@]}; fi
        echo "$hwm $rss $most" > "$2.new" && mv "$2.new" "$2"
        sleep 0.1
    done
}
open_fds() { local fds; shopt -s nullglob; fds=("/proc/$server_pid/fd/"*); echo ${#fds[@]}; }

# A printer may answer server-error-busy (PAPPL prints a raster document
# as it arrives, so only on an idle printer); a client then sends the job
# again, here after a second, for as long as the run may last.
submit_one() { # k
    local k=$1 out busy=0
    while :; do
        out=$(ipptool -T 120 -t "$(printer_uri "${job_printer[$k]}")" "$work/jobs/$k.test" 2>&1) || true
        if ! grep -q '(got server-error-busy)' <<< "$out" || [ "$busy" -ge "$timeout" ]; then break; fi
        busy=$((busy + 1))
        sleep 1
    done
    echo "$busy" > "$work/jobs/$k.busy"
    echo "$out" > "$work/jobs/$k.submit"
    displayed job-id <<< "$out" > "$work/jobs/$k.id.new"
    mv "$work/jobs/$k.id.new" "$work/jobs/$k.id"
}
submit_all() {
    local k running=0
    trap 'kill $(jobs -p) 2>/dev/null; exit 143' TERM
    for ((k = 1; k <= jobs; ++k)); do
        submit_one "$k" &
        running=$((running + 1))
        if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
    done
    wait
}
cancel_one() { # k: waits for the job's id, then for its moment, and cancels it
    local k=$1 id="" uri tries=0 out answer
    uri=$(printer_uri "${job_printer[$k]}")
    while [ ! -e "$work/jobs/$k.id" ] && [ "$tries" -lt 3000 ]; do sleep 0.1; tries=$((tries + 1)); done
    [ -e "$work/jobs/$k.id" ] && id=$(cat "$work/jobs/$k.id")
    if [ -z "$id" ]; then echo "no-job" > "$work/jobs/$k.cancel"; return; fi
    if [ "${cancel_how[$k]}" = printing ]; then
        ipptool -T 30 -q -d "job=$id" "$uri" "$work/ipp/started.test" || true
    fi
    sleep "$(awk -v ms="${cancel_ms[$k]}" 'BEGIN { print ms / 1000 }')"
    out=$(ipptool -T 30 -t -d "job=$id" "$uri" "$work/ipp/cancel.test" 2>&1) && answer=successful-ok ||
        answer=$(sed -n 's/.*EXPECTED: STATUS successful-ok (got \([^)]*\)).*/\1/p' <<< "$out" | head -1)
    echo "${answer:-failed: $(tr '\n' ' ' <<< "$out" | cut -c1-300)}" > "$work/jobs/$k.cancel"
}

active_jobs() { # jobs not yet ended, over all printers; empty when a request failed
    local p total=0 out
    for ((p = 1; p <= printers; ++p)); do
        out=$(ipptool -T 20 -t "$(printer_uri "p$p")" "$work/ipp/active.test" 2>&1) || return 0
        total=$((total + $(grep -c '^ *job-id (integer) = ' <<< "$out" || true)))
    done
    echo "$total"
}

fds_before=$(open_fds)
echo "0 0 $fds_before" > "$work/samples"
sample_server "$server_pid" "$work/samples" &
background+=($!)
sampler_pid=$!
log "submitting $jobs jobs to $printers printers, $parallel at a time, cancelling $cancels (seed $seed)"
burst_ns=$(now)
submit_all &
submitter_pid=$!
background+=("$submitter_pid")
cancel_pids=()
for k in "${!cancel_how[@]}"; do
    cancel_one "$k" &
    background+=($!)
    cancel_pids+=($!)
done

# A server that no longer answers: its log, and its threads where gdb is
# installed (in a file that outlives the run).
server_hung() {
    echo "zxprinter stopped answering IPP (three polls in a row failed); the end of its log:" >&2
    tail -15 "$state/zxprinter.log" >&2
    if command -v gdb >/dev/null; then
        local threads
        threads=$(mktemp "${TMPDIR:-/tmp}/printer-app-soak-threads.XXXXXX")
        timeout 120 gdb -p "$server_pid" -batch -ex 'thread apply all bt' > "$threads" 2>&1 || true
        echo "its threads: $threads" >&2
    fi
    exit 1
}

# Wait, bounded, until every job was submitted and has ended.
deadline=$(($(date +%s) + timeout))
next_report=$(($(date +%s) + 15))
submitted=no
unanswered=0
while :; do
    kill -0 "$server_pid" 2>/dev/null || { echo "zxprinter ended during the run:" >&2; tail -20 "$state/zxprinter.log" >&2; exit 1; }
    if [ "$submitted" = no ] && ! kill -0 "$submitter_pid" 2>/dev/null; then
        wait "$submitter_pid" || true
        submitted=yes
        log "all $jobs Print-Job requests answered"
    fi
    active=$(active_jobs)
    if [ -z "$active" ]; then unanswered=$((unanswered + 1)); else unanswered=0; fi
    [ "$unanswered" -lt 3 ] || server_hung
    if [ "$submitted" = yes ] && [ "$active" = 0 ]; then break; fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "jobs still not ended after $timeout s (--timeout): ${active:-submitting}" >&2
        exit 1
    fi
    if [ "$(date +%s)" -ge "$next_report" ]; then
        log "${active:-?} jobs not ended yet"
        next_report=$(($(date +%s) + 15))
    fi
    sleep 0.5
done
burst_seconds=$(seconds_since "$burst_ns")
touch "$work/stop-sampling"
wait "$sampler_pid" || true
read -r peak_hwm _ most_fds < "$work/samples"
log "every job has ended after $burst_seconds s"
for pid in "${cancel_pids[@]}"; do wait "$pid" || true; done

# ---------------------------------------------------------------- checks
failures=()
fail() { failures+=("$*"); }

# What the server says of each job once it has ended.
for ((k = 1; k <= jobs; ++k)); do
    id=$(cat "$work/jobs/$k.id")
    [ -n "$id" ] || continue
    ipptool -T 30 -t -d "job=$id" "$(printer_uri "${job_printer[$k]}")" "$work/ipp/status.test" \
        > "$work/jobs/$k.status" 2>&1 || true
done
# The application's temporary files and its spool: PAPPL removes a job's
# files just after its state changes, so they get a few seconds to go.
[ -d "$spool" ] || fail "the server has no spool directory $spool"
leftovers=""
for ((i = 0; i < 100; ++i)); do
    leftovers=$(find "$server_tmp" "$spool" -mindepth 1 2>/dev/null | head -20)
    [ -n "$leftovers" ] || break
    sleep 0.1
done
[ -z "$leftovers" ] || fail "files left in the server's TMPDIR or spool directory: $(tr '\n' ' ' <<< "$leftovers")"
partials=$(find "$outdir" -name '.*' -type f | head -20)
[ -z "$partials" ] || fail "partial job files left: $(tr '\n' ' ' <<< "$partials")"
fds_after=$(open_fds)
read -r _ rss_after _ < <(awk '/^VmHWM:|^VmRSS:/ { printf "%s ", $2 } END { print "" }' "/proc/$server_pid/status")

# ---------------------------------------------------------------- PDF to device
# One PDF job at a time on an idle printer, submit to completed, against
# zxfilter-cups on the same document with the generated PPD (as CUPS runs
# it: job id, user, title, copies, options, file) writing to a file.
# The job's state is asked for every 20 ms until it has ended (at most 10
# minutes); $job-id is the one the Print-Job answer gave.
{
    ipp_request Print Print-Job 'ATTR name job-name $name' 'ATTR mimeMediaType document-format application/pdf' \
        'FILE $filename' 'STATUS successful-ok' 'EXPECT job-id'
    ipp_request Ended Get-Job-Attributes 'ATTR integer job-id $job-id' 'STATUS successful-ok' \
        'EXPECT job-state OF-TYPE enum WITH-VALUE >6 REPEAT-NO-MATCH' 'REPEAT-LIMIT 30000' 'DELAY "0,0.02"' \
        'DISPLAY job-state'
} > "$work/ipp/timed.test"
time_app() { # round: one job through the printer application
    local name started out
    name=$(printf 'timed-%02d' "$1")
    started=$(now)
    out=$(ipptool -T 60 -t -d "name=$name" -f "$docs/document.pdf" "$(printer_uri p1)" \
        "$work/ipp/timed.test" 2>&1) || { fail "timed PDF job $1 through the printer application: $(tail -3 <<< "$out")"; return; }
    seconds_since "$started" >> "$work/timing/app"
    [ "$(displayed job-state <<< "$out")" = completed ] || fail "timed PDF job $1 ended $(displayed job-state <<< "$out")"
    timed_outputs+=("$outdir/p1"/*"$name"*)
}
time_cups() { # round: the same document through zxfilter-cups into a file
    local started status=0
    started=$(now)
    env PPD="$ppd" ZXDATADIR="$work/data" TMPDIR="$work/cups-tmp" ZXCUPS_ZXFILTER="$zxfilter" ZXCUPS_RENDER="$render" ZXCUPS_DPI="$dpi" \
        "$cups_filter" "$((100 + $1))" "$user" timed 1 '' "$docs/document.pdf" > "$work/timing/cups-$1.prn" 2> "$work/timing/cups.err" ||
        status=$?
    if [ "$status" -ne 0 ]; then fail "zxfilter-cups (round $1) exited $status: $(tail -3 "$work/timing/cups.err")"; return; fi
    seconds_since "$started" >> "$work/timing/cups"
    timed_outputs+=("$work/timing/cups-$1.prn")
}
log "timing the PDF document: $rounds rounds (+1 warm-up) through the printer application and zxfilter-cups"
timed_outputs=()
shopt -s nullglob
time_app 0; time_cups 0; : > "$work/timing/app"; : > "$work/timing/cups"
for ((r = 1; r <= rounds; ++r)); do
    # Turn the order every round so that neither always runs first.
    if ((r % 2)); then time_app "$r"; time_cups "$r"; else time_cups "$r"; time_app "$r"; fi
done
# Both make the same pages: as many, of one size.
: > "$work/timing/sizes"
[ ${#timed_outputs[@]} -eq $((2 * rounds + 2)) ] || fail "timed jobs: ${#timed_outputs[@]} files, expected $((2 * rounds + 2))"
for file in "${timed_outputs[@]}"; do
    info=$("$zxjobinfo" "$file" 2>&1) || { fail "timed job $file does not decode: $(tail -2 <<< "$info")"; continue; }
    grep -q "^Total: ${doc_pages[pdf]} pages" <<< "$info" || fail "timed job $file: $(grep '^Total:' <<< "$info")"
    sed -n 's/^Page 1: \([0-9]*x[0-9]*\) pixels.*/\1/p' <<< "$info" >> "$work/timing/sizes"
done
[ "$(sort -u "$work/timing/sizes" | wc -l)" -le 1 ] || fail "timed jobs of different page sizes: $(sort -u "$work/timing/sizes" | tr '\n' ' ')"
leftovers=$(find "$work/cups-tmp" -mindepth 1 | head -5)
[ -z "$leftovers" ] || fail "zxfilter-cups left files in its TMPDIR: $(tr '\n' ' ' <<< "$leftovers")"

# ---------------------------------------------------------------- the burst's jobs
log "checking the jobs' files with zxjobinfo"
busy_total=0 busy_jobs=0
for ((k = 1; k <= jobs; ++k)); do
    busy=$(cat "$work/jobs/$k.busy")
    busy_total=$((busy_total + busy))
    if [ "$busy" -gt 0 ]; then busy_jobs=$((busy_jobs + 1)); fi
done
completed=0 cancelled=0 cancel_late=0 cut_files=0 whole_cancelled=0 no_file_cancelled=0 sides_total=0
for ((k = 1; k <= jobs; ++k)); do
    what="job ${job_name[$k]} (${job_format[$k]}, ${job_copies[$k]} copies, collated ${job_collate[$k]}, ${job_sides[$k]}, ${job_printer[$k]})"
    id=$(cat "$work/jobs/$k.id")
    if [ -z "$id" ]; then fail "$what: Print-Job failed: $(tail -3 "$work/jobs/$k.submit" | tr '\n' ' ')"; continue; fi
    attrs=$(cat "$work/jobs/$k.status")
    job_state=$(displayed job-state <<< "$attrs")
    impressions=$(displayed job-impressions-completed <<< "$attrs")
    files=("$outdir/${job_printer[$k]}"/*"${job_name[$k]}"*)
    if [ ${#files[@]} -gt 1 ]; then fail "$what: ${#files[@]} files: ${files[*]}"; continue; fi
    if [ -n "${cancel_how[$k]:-}" ]; then
        answer=$(cat "$work/jobs/$k.cancel" 2>/dev/null || echo "no answer")
        case $answer in
        successful-ok) ;;
        client-error-not-possible) [ "$job_state" = completed ] || fail "$what: Cancel-Job not possible, yet the job $job_state" ;;
        *) fail "$what: Cancel-Job as its owner: $answer" ;;
        esac
    fi
    case $job_state in
    canceled)
        [ -n "${cancel_how[$k]:-}" ] || { fail "$what: cancelled, but no one cancelled it"; continue; }
        cancelled=$((cancelled + 1))
        if [ ${#files[@]} -eq 0 ]; then no_file_cancelled=$((no_file_cancelled + 1)); continue; fi
        status=0
        info=$("$zxjobinfo" "${files[0]}" 2> "$work/jobinfo.err") || status=$?
        if [ "$status" -eq 0 ]; then
            whole_cancelled=$((whole_cancelled + 1))
        elif [ "$status" -eq 1 ] && grep -q '^Cancelled: ' <<< "$info" && [ "$(grep -vc '^zxjobinfo: job cancelled: ' "$work/jobinfo.err")" = 0 ]; then
            cut_files=$((cut_files + 1))
        else
            fail "$what: cancelled job's file ${files[0]} does not decode (status $status): $(head -3 "$work/jobinfo.err" | tr '\n' ' ')"
        fi
        ;;
    completed)
        completed=$((completed + 1))
        if [ -n "${cancel_how[$k]:-}" ]; then cancel_late=$((cancel_late + 1)); fi
        want=$(expected_sides "${doc_pages[${job_format[$k]}]}" "${job_copies[$k]}" "${job_collate[$k]}" "${job_sides[$k]}")
        [ "$impressions" = "$want" ] || fail "$what: job-impressions-completed $impressions, expected $want"
        if [ ${#files[@]} -eq 0 ]; then fail "$what: completed, but no file in $outdir/${job_printer[$k]}"; continue; fi
        status=0
        info=$("$zxjobinfo" "${files[0]}" 2> "$work/jobinfo.err") || status=$?
        if [ "$status" -ne 0 ]; then
            fail "$what: ${files[0]} does not decode (status $status): $(head -3 "$work/jobinfo.err" | tr '\n' ' ')"
            continue
        fi
        got=$(sed -n 's/^Total: \([0-9]*\) pages.*/\1/p' <<< "$info")
        [ "$got" = "$want" ] || fail "$what: ${files[0]} holds $got sides, expected $want"
        sides_total=$((sides_total + ${got:-0}))
        ;;
    *)
        fail "$what: job $id ended ${job_state:-unknown}: $(displayed job-state-message <<< "$attrs") ($(displayed job-state-reasons <<< "$attrs"))"
        ;;
    esac
done
# Every file in the devices' directories belongs to a job of the run.
strays=$(find "$outdir" -type f ! -name 'soak-*' ! -name '*-soak-*' ! -name 'timed-*' ! -name '*-timed-*' | head -5)
[ -z "$strays" ] || fail "files of no job: $(tr '\n' ' ' <<< "$strays")"
output_mb=$(du -sm "$outdir" | cut -f1)
server_errors=$(grep -c '^E ' "$state/zxprinter.log" || true)
server_ok=yes
stop_server 60 || { server_ok=no; fail "zxprinter did not end within 60 s of SIGTERM"; }

# ---------------------------------------------------------------- report
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g | awk 'NR == 1 { min = $1 } { max = $1 } END { printf "%s .. %s", min, max }'; }
ratio=$(paste -d' ' "$work/timing/app" "$work/timing/cups" | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median)
echo
# The sources the programs were built from, as the build's CMake cache names them.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if git -C "${source:-/nonexistent}" rev-parse --short HEAD > "$work/commit" 2>/dev/null; then
    built="commit $(cat "$work/commit")$(git -C "$source" diff --quiet HEAD 2>/dev/null || echo ' + uncommitted changes')"
else
    built="sources ${source:-unknown} (not a git checkout)"
fi
echo "Printer application soak, $(date -u '+%Y-%m-%d %H:%M UTC'), $built"
echo "$dpi dpi, $jobs jobs on $printers printers ($parallel submitting at a time), $cancels cancels, seed $seed;" \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
row() { printf '  %-64s %s\n' "$1" "$2"; }
row "what" "value"
row "jobs completed / cancelled / other" "$completed / $cancelled / $((jobs - completed - cancelled))"
row "  cancelled: nothing printed / cut well-formed / whole" "$no_file_cancelled / $cut_files / $whole_cancelled"
row "  cancel came after the job had completed" "$cancel_late"
row "sides printed by the completed jobs; output MB" "$sides_total; $output_mb"
row "wall time of the $jobs jobs, s" "$burst_seconds"
row "jobs per minute" "$(awk -v n="$jobs" -v s="$burst_seconds" 'BEGIN { printf "%.1f", n * 60 / s }')"
row "Print-Job answered server-error-busy (sent again): times / jobs" "$busy_total / $busy_jobs"
row "server peak RSS (VmHWM), MiB" "$(awk -v k="$peak_hwm" 'BEGIN { printf "%.1f", k / 1024 }')"
row "server RSS after the jobs, MiB" "$(awk -v k="$rss_after" 'BEGIN { printf "%.1f", k / 1024 }')"
row "server open fds: before / most during / after" "$fds_before / $most_fds / $fds_after"
row "PDF to device (${doc_pages[pdf]} pages), printer app, median s" "$(median < "$work/timing/app") ($(range < "$work/timing/app"))"
row "PDF to device, zxfilter-cups, median s" "$(median < "$work/timing/cups") ($(range < "$work/timing/cups"))"
row "  printer app / zxfilter-cups (median of round ratios)" "$ratio"
row "error lines in the server's log" "$server_errors"
row "server ended on SIGTERM" "$server_ok"
row "failed checks" "${#failures[@]}"
if [ "$server_errors" -gt 0 ]; then
    echo
    echo "The server's errors (each message once):"
    grep '^E ' "$state/zxprinter.log" | sed 's/^E \[[^]]*\] //' | sort | uniq -c | sort -rn | head -5
fi
if [ ${#failures[@]} -gt 0 ]; then
    echo
    echo "Failed checks:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
