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
# With --device socket the 8 printers are socket:// printers instead, each
# on a zxprinter-sim of its own (one connection at a time, as a port 9100
# printer; --page-time a side), while the run drops 5 of their connections
# (--drops) and runs 2 of their trays out of paper for a while
# (--paper-outs); every completed job's sides must then have come out at
# its printer exactly once (the simulator's printed-sides record: as many
# as expected, none twice, in the same order and the same as every other
# job of its document and settings), and a cancelled one's no more than
# once.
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
#            [--formats pdf,jpeg,png,pwg] [--device file|socket]
#            [--page-time MS] [--drops N] [--paper-outs N]
# BUILD_DIR (default out/release) needs the targets zxprinter zxfilter
# zxfilter-cups zxjobinfo zx_ppd_files zxpwgsample zxmakepage. --dpi 150
# makes a quick run; 600 is the printers' real resolution. The same --seed
# makes the same jobs and cancels again (the moments differ with the
# machine's speed). --formats picks the documents of the burst (default all
# four); the PDF is timed in any case. --device socket also needs the
# target zxprinter-sim; --page-time (default 20), --drops (default 5) and
# --paper-outs (default 2) apply to it.
# shellcheck disable=SC2016  # $uri, $job, $name ... in single quotes are ipptool's own variables
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/soak-common.sh
. "$here/soak-common.sh"
rounds=5
user=soak             # the requesting-user-name of every request
# How the shared code names this soak's server and its parts.
server_name=zxprinter
printers_called=printers
submitter=Print-Job
last_white_back=no
page_time=20          # --page-time: ms a side takes at a simulated printer
drops=5               # --drops: connections the simulated printers drop
paper_outs=2          # --paper-outs: trays that run empty for a while

script_option() { # name value
    case $1 in
    --rounds) rounds=$(number "$1" "$2") ;;
    --device) device=$2 ;;
    --page-time) page_time=$(number "$1" "$2") ;;
    --drops) drops=$(number "$1" "$2") ;;
    --paper-outs) paper_outs=$(number "$1" "$2") ;;
    *) unknown_option "$1" ;;
    esac
}
read_options "$@"
[ "$rounds" -ge 1 ] || { echo "need --rounds >= 1" >&2; exit 2; }
case $device in file | socket) ;; *) echo "--device must be file or socket" >&2; exit 2 ;; esac

zxprinter="$build/printer_app/zxprinter"
simulator="$build/simulator/zxprinter-sim"
if [ "$device" = socket ]; then find_programs "$zxprinter" "$simulator" --; else find_programs "$zxprinter" --; fi

make_work
state="$work/state"   # SNAP_COMMON: state file, spool directory, log, control socket
spool="$state/zxprinter.d"
server_tmp="$work/tmp"
server_log="$state/zxprinter.log"
mkdir -p "$state" "$server_tmp" "$work/data/xy100/bin/inf" "$work/cups-tmp" "$work/timing"
cp "$repo/models/xy100/"* "$work/data/xy100/bin/inf/"

# ---------------------------------------------------------------- documents and jobs
# The same documents and, for the same --seed, the same jobs and cancels
# as bench/cups-queue-soak.sh.
make_documents
plan_jobs

# ---------------------------------------------------------------- the server
# Both front ends render with the build's zxrender when it is built, else
# with the gs program.
render=gs
[ ! -x "$build/renderer/zxrender" ] || render="$build/renderer/zxrender"
server_env=(env SNAP_COMMON="$state" XDG_CONFIG_HOME="$state" ZXDATADIR="$work/data" TMPDIR="$server_tmp"
    ZXCUPS_ZXFILTER="$zxfilter" ZXCUPS_RENDER="$render" ZXPRINTER_DPI="$dpi")
server_options=(-o listen-hostname=127.0.0.1 -o tls=off -o log-level=info -o "log-file=$server_log")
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
ipp_request Cancel Cancel-Job 'ATTR integer job-id $job' 'STATUS successful-ok' > "$work/ipp/cancel.test"
ipp_request Active Get-Jobs 'ATTR keyword which-jobs not-completed' 'ATTR keyword requested-attributes job-id' \
    'STATUS successful-ok' 'DISPLAY job-id' > "$work/ipp/active.test"
printer_uri() { echo "ipp://127.0.0.1:$port/ipp/print/$1"; }

launch_server() { # port: in a session of its own, so that its filters can be ended with it
    "${server_env[@]}" setsid "$zxprinter" server -o "server-port=$1" "${server_options[@]}" > "$work/server.out" 2>&1 &
    server_pid=$!
}
server_up() { # it answers IPP and has its control socket, or it has ended
    ! kill -0 "$server_pid" 2>/dev/null ||
        { ipptool -T 5 -q "ipp://127.0.0.1:$port/ipp/print" "$work/ipp/up.test" 2>/dev/null && [ -S "$state/zxprinter.sock" ]; }
}
start_server
log "zxprinter runs as process $server_pid on 127.0.0.1:$port"
if [ "$device" = socket ]; then start_simulators "$page_time"; fi
for ((p = 1; p <= printers; ++p)); do
    mkdir "$outdir/p$p"
    device_uri="file://$outdir/p$p"
    if [ "$device" = socket ]; then device_uri="socket://127.0.0.1:${sim_port[$p]}"; fi
    if ! "${server_env[@]}" "$zxprinter" add -d "p$p" -v "$device_uri" -m zelnor_xy100 > "$work/add.out" 2>&1; then
        echo "zxprinter add p$p failed:" >&2; cat "$work/add.out" >&2; exit 1
    fi
done

# ---------------------------------------------------------------- the jobs
# One Print-Job request a job of the plan, as ipptool's test file.
for ((k = 1; k <= jobs; ++k)); do
    lines=("ATTR name job-name ${job_name[$k]}" "ATTR mimeMediaType document-format ${doc_type[${job_format[$k]}]}"
        'GROUP job-attributes-tag' "ATTR keyword sides ${job_sides[$k]}")
    if [ "${job_copies[$k]}" -gt 1 ]; then lines+=("ATTR integer copies ${job_copies[$k]}"); fi
    if [ "${job_collate[$k]}" = yes ]; then lines+=('ATTR keyword multiple-document-handling separate-documents-collated-copies'); fi
    lines+=("FILE ${doc_file[${job_format[$k]}]}" 'STATUS successful-ok' 'EXPECT job-id' 'DISPLAY job-id')
    ipp_request Print Print-Job "${lines[@]}" > "$work/jobs/$k.test"
done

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

# A printer may answer server-error-busy (PAPPL prints a raster document
# as it arrives, so only on an idle printer); a client then sends the job
# again, here after a second, for as long as the run may last.
submit_one() { # k
    local k=$1 busy=0
    helper_trap
    while :; do
        ipptool -T 120 -t "$(printer_uri "${job_printer[$k]}")" "$work/jobs/$k.test" > "$work/jobs/$k.submit" 2>&1 &
        wait $! || true
        if ! grep -q '(got server-error-busy)' "$work/jobs/$k.submit" || [ "$busy" -ge "$timeout" ]; then break; fi
        busy=$((busy + 1))
        pause 1
    done
    echo "$busy" > "$work/jobs/$k.busy"
    displayed job-id < "$work/jobs/$k.submit" > "$work/jobs/$k.id.new"
    mv "$work/jobs/$k.id.new" "$work/jobs/$k.id"
}
cancel_job() { # printer id: the Cancel-Job answer's status
    local out answer
    out=$(ipptool -T 30 -t -d "job=$2" "$(printer_uri "$1")" "$work/ipp/cancel.test" 2>&1) && answer=successful-ok ||
        answer=$(sed -n 's/.*EXPECTED: STATUS successful-ok (got \([^)]*\)).*/\1/p' <<< "$out" | head -1)
    echo "${answer:-failed: $(tr '\n' ' ' <<< "$out" | cut -c1-300)}"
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
start_burst
if [ "$device" = socket ]; then
    # The faults land among the sides the jobs that are not cancelled print.
    expected_total=0
    for ((k = 1; k <= jobs; ++k)); do
        [ -n "${cancel_how[$k]:-}" ] || expected_total=$((expected_total +
            $(expected_sides "${doc_pages[${job_format[$k]}]}" "${job_copies[$k]}" "${job_collate[$k]}" "${job_sides[$k]}")))
    done
    : > "$work/faults"
    run_faults "$drops" "$paper_outs" "$expected_total" &
    background+=($!)
    faults_pid=$!
fi

if ! wait_for_burst; then
    echo "jobs still not ended after $timeout s (--timeout): ${active:-submitting}" >&2
    exit 1
fi
touch "$work/stop-sampling"
wait "$sampler_pid" || true
read -r peak_hwm _ most_fds < "$work/samples"
if [ "$device" = socket ]; then
    # Faults still to come once every job has ended can no longer land.
    kill -TERM "$faults_pid" 2>/dev/null || true
    wait "$faults_pid" 2>/dev/null || true
    for ((p = 1; p <= printers; ++p)); do sim_control "$p" load-paper > /dev/null; done
    collect_printed
fi

# ---------------------------------------------------------------- checks
save_job_attributes
# The application's temporary files and its spool: PAPPL removes a job's
# files just after its state changes, so they get a few seconds to go.
[ -d "$spool" ] || fail "the server has no spool directory $spool"
wait_for 10 0.1 "TMPDIR and spool emptied" nothing_in "$server_tmp" "$spool" 2>/dev/null ||
    fail "files left in the server's TMPDIR or spool directory: $(tr '\n' ' ' <<< "$leftovers")"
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
    local name started out kept
    name=$(printf 'timed-%02d' "$1")
    started=$(now)
    out=$(ipptool -T 60 -t -d "name=$name" -f "$docs/document.pdf" "$(printer_uri p1)" \
        "$work/ipp/timed.test" 2>&1) || { fail "timed PDF job $1 through the printer application: $(tail -3 <<< "$out")"; return; }
    seconds_since "$started" >> "$work/timing/app"
    [ "$(displayed job-state <<< "$out")" = completed ] || fail "timed PDF job $1 ended $(displayed job-state <<< "$out")"
    if [ "$device" = socket ]; then
        # The simulator's kept job of that name (its PJL header comes first).
        kept=$(grep -la -m1 "@PJL JOB NAME=\"$name\"" "$sim_dir/p1/out"/job-*.prn | head -1)
        if [ -n "$kept" ]; then timed_outputs+=("$kept"); fi
    else
        timed_outputs+=("$outdir/p1"/*"$name"*)
    fi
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
check_jobs
# Every file in the devices' directories belongs to a job of the run.
strays=$(find "$outdir" -type f ! -name 'soak-*' ! -name '*-soak-*' ! -name 'timed-*' ! -name '*-timed-*' | head -5)
[ -z "$strays" ] || fail "files of no job: $(tr '\n' ' ' <<< "$strays")"
if [ "$device" = socket ]; then
    # Every side the printers printed belongs to a job of the burst.
    strays=$(cd "$work/printed" && find . -type f ! -name 'soak-*' | head -5)
    [ -z "$strays" ] || fail "sides printed for no job of the burst: $(tr '\n' ' ' <<< "$strays")"
    output_mb=$(du -sm "$sim_dir" | cut -f1)
    faults_done=$(grep -c ': OK' "$work/faults" || true)
    cut_at_printers=$(cat "$sim_dir"/p*/sim.log | grep -cE '^zxprinter-sim: connection [0-9]+: job [0-9]+ ".*" (dropped|not read|stopped): ' || true)
    cancel_ends=$(cat "$sim_dir"/p*/sim.log | grep -c '(cancelled by its sender)' || true)
else
    output_mb=$(du -sm "$outdir" | cut -f1)
fi
server_errors=$(grep -c '^E ' "$server_log" || true)
server_ok=yes
stop_server 60 || { server_ok=no; fail "zxprinter did not end within 60 s of SIGTERM"; }

# ---------------------------------------------------------------- report
ratio=$(paste -d' ' "$work/timing/app" "$work/timing/cups" | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median)
echo
echo "Printer application soak, $(date -u '+%Y-%m-%d %H:%M UTC'), $(built_from "$build")"
echo "$dpi dpi, $jobs jobs on $printers $device printers ($parallel submitting at a time), $cancels cancels, seed $seed;" \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
row "what" "value"
row "jobs completed / cancelled / other" "$completed / $cancelled / $((jobs - completed - cancelled))"
row "  cancelled: nothing printed / cut well-formed / whole" "$no_file_cancelled / $cut_files / $whole_cancelled"
row "  cancel came after the job had completed" "$cancel_late"
row "sides printed by the completed jobs; output MB" "$sides_total; $output_mb"
if [ "$device" = socket ]; then
    row "faults played: drops + paper-outs (asked $drops + $paper_outs)" "$faults_done"
    row "  jobs cut at the printers (dropped, or the connection ended)" "$cut_at_printers"
    row "  jobs ended by their sender's cancel, well-formed" "$cancel_ends"
    row "  sides of completed jobs printed more than once" "$printed_twice"
fi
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
    grep '^E ' "$server_log" | sed 's/^E \[[^]]*\] //' | sort | uniq -c | sort -rn | head -5
fi
if [ "$device" = socket ] && [ -s "$work/faults" ]; then
    echo
    echo "The faults played:"
    sed 's/^/  /' "$work/faults"
fi
report_failures
