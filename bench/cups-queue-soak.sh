#!/bin/bash
# Soak of the CUPS queue: the burst of bench/printer-app-soak.sh, through a
# private CUPS scheduler instead of the printer application. A cupsd of
# its own (run as the current user, root or not) on 127.0.0.1 with a free
# port, its own ServerRoot, ServerBin, spool, TempDir, cache, state and
# logs, zxfilter-cups among CUPS's own filters, and 8 queues with the
# model's generated PPD. Each queue's device writes one file per job into a
# directory of its own (a backend of the run's; CUPS's file: device would
# overwrite one file with every job). The same documents, made the same
# way, and the same jobs for the same --seed (PDF, JPEG, PNG and PWG
# raster; copies, collated or not, two-sided) are submitted with lp, 12 at
# a time, and some are cancelled with cancel at random moments. Once every
# job has ended it checks:
#   - each completed job's file decodes with zxjobinfo and holds the sides
#     expected (pages x copies; a two-sided collated copy starts on a front
#     side, two-sided uncollated copies repeat whole sheets; the last
#     sheet's white back may be sent too), and the job's
#     job-impressions-completed says the same;
#   - each cancelled job's file, if one was kept, decodes (whole, or cut
#     well-formed: zxjobinfo's "Cancelled:" line, status 1);
#   - no job is aborted, no job has two files, no partial file is left,
#     the scheduler's TempDir is empty (its spool keeps the documents and
#     history, as CUPS does by default), and the scheduler ends on SIGTERM
#     with nothing of it left running.
# One table at the end, row for row like the printer application soak's
# where both have the figure: wall time and jobs per minute of the burst,
# jobs completed / cancelled / other, the scheduler's peak RSS. Exit
# status 1 on any failed check, 2 on bad usage or a missing program.
#
# Usage: bench/cups-queue-soak.sh [-b BUILD_DIR] [--dpi 600|300|150] [--jobs N]
#            [--cancels N] [--parallel N] [--seed N] [--timeout SECONDS]
#            [--formats pdf,jpeg,png,pwg]
# BUILD_DIR (default out/release) needs the targets zxfilter zxfilter-cups
# zxjobinfo zx_ppd_files zxpwgsample zxmakepage, and zxrender where it is
# built (zxfilter-cups then renders with it, else with the gs program).
# --dpi sets ZXCUPS_DPI for the queues' jobs. The same --seed, --jobs,
# --cancels and --formats make the same jobs and cancels as
# printer-app-soak.sh (the moments differ with the machine's speed);
# --cancels 0 runs the burst alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
# shellcheck source=bench/soak-common.sh
. "$here/soak-common.sh"
# How the shared code names this soak's server and its parts.
server_name=cupsd
printers_called=queues
submitter="lp"
# CUPS's pdftopdf pads every collated copy to whole sheets, the last one
# too: a two-sided job may send its last sheet's white back.
last_white_back=yes

script_option() { unknown_option "$1"; }
read_options "$@"

find_programs -- lp lpstat cancel
# CUPS's programs, where Debian puts them (sbin is not on every user's PATH).
tool() { # name: its path, or exit status 2
    local dir
    if command -v "$1" 2>/dev/null; then return; fi
    for dir in /usr/sbin /sbin /usr/lib/cups/daemon; do
        [ ! -x "$dir/$1" ] || { echo "$dir/$1"; return; }
    done
    echo "$1 is not installed" >&2
    exit 2
}
cupsd=$(tool cupsd)
lpadmin=$(tool lpadmin)
if [ ! -d /usr/lib/cups/filter ] || [ ! -d /usr/lib/cups/daemon ]; then
    echo "CUPS's filters are not installed (/usr/lib/cups)" >&2
    exit 2
fi

make_work
# Run as root, cupsd runs the filters as its unprivileged user: the tree
# must be readable by others.
chmod 755 "$work"
cups="$work/cups"      # the scheduler's tree
server_log="$cups/log/error_log"

# ---------------------------------------------------------------- documents and jobs
# The same documents and, for the same --seed, the same jobs and cancels
# as bench/printer-app-soak.sh.
make_documents
plan_jobs

# ---------------------------------------------------------------- the scheduler
# The tree: etc (ServerRoot), spool (RequestRoot) with tmp (TempDir),
# cache, state, log, lib (ServerBin: CUPS's own programs, its filters but
# any zx* one a driver installed on the machine brings, zxfilter-cups, and
# the run's backend), bin (zxfilter, zxrender) and data (the model's files).
mkdir -p "$cups/etc/ppd" "$cups/spool/tmp" "$cups/cache" "$cups/state" "$cups/log" "$cups/lib/filter" \
    "$cups/lib/backend" "$cups/bin" "$cups/data/xy100/bin/inf"
for entry in /usr/lib/cups/*; do
    case ${entry##*/} in filter | backend) ;; *) ln -s "$entry" "$cups/lib/${entry##*/}" ;; esac
done
for entry in /usr/lib/cups/filter/*; do
    case ${entry##*/} in zx*) ;; *) ln -s "$entry" "$cups/lib/filter/${entry##*/}" ;; esac
done
cp "$cups_filter" "$cups/lib/filter/zxfilter-cups"
cp "$zxfilter" "$cups/bin/zxfilter"
cp "$repo/models/xy100/"* "$cups/data/xy100/bin/inf/"
# zxfilter-cups renders with the build's zxrender when it is built, else
# with the gs program, as the printer application soak's server does.
render=gs
renderer=gs
if [ -x "$build/renderer/zxrender" ]; then
    cp "$build/renderer/zxrender" "$cups/bin/zxrender"
    render="$cups/bin/zxrender"
    renderer="zxrender ($build/renderer/zxrender)"
fi
# The device: each job's data into a file of its own in the directory the
# URI names (soakdir:/dir), under a hidden name until the data has ended;
# a job that sent nothing (cancelled early) leaves no file. Mode 0700: run
# as root, cupsd runs it as root, which can write there.
cat > "$cups/lib/backend/soakdir" << 'EOF'
#!/bin/bash
# soakdir backend: job-id user title copies options [file]
if [ $# -eq 0 ]; then echo 'direct soakdir "Unknown" "One file per job in a directory"'; exit 0; fi
dir=${DEVICE_URI#soakdir:}
# A cancelled job's filters end first; what they wrote is kept.
trap '' TERM
name=$(printf '%s' "$3" | tr -c 'A-Za-z0-9._-' '_')
partial=$(mktemp "$dir/.partial.XXXXXX") || exit 1
if [ $# -ge 6 ]; then cat -- "$6"; else cat; fi > "$partial" || { rm -f "$partial"; exit 1; }
if [ -s "$partial" ]; then mv -- "$partial" "$dir/job$1-$name.prn"; else rm -f "$partial"; fi
EOF
for entry in "$cups/lib" "$cups/lib/filter" "$cups/lib/backend" "$cups/bin" "$cups/data" "$cups/data/xy100" \
    "$cups/data/xy100/bin" "$cups/data/xy100/bin/inf" "$cups/etc" "$cups/cache" "$cups/log" "$cups"; do
    chmod 755 "$entry"
done
chmod 644 "$cups/data/xy100/bin/inf/"*
chmod 755 "$cups/lib/filter/zxfilter-cups" "$cups/bin/zxfilter"
[ "$render" = gs ] || chmod 755 "$render"
chmod 700 "$cups/lib/backend/soakdir"

# The user and group cupsd runs as, root or not.
if [ "$(id -u)" -eq 0 ]; then system_group=root; else system_group=$(id -gn); fi
write_config() { # port
    cat > "$cups/etc/cupsd.conf" << EOF
LogLevel warn
Listen 127.0.0.1:$1
ServerName 127.0.0.1
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    cat > "$cups/etc/cups-files.conf" << EOF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ServerBin $cups/lib
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
SystemGroup $system_group
SetEnv ZXDATADIR $cups/data
SetEnv ZXCUPS_ZXFILTER $cups/bin/zxfilter
SetEnv ZXCUPS_RENDER $render
SetEnv ZXCUPS_DPI $dpi
EOF
    chmod 644 "$cups/etc/cupsd.conf" "$cups/etc/cups-files.conf"
}
launch_server() { # port: in a session of its own, so that what it starts can be ended with it
    write_config "$1"
    setsid "$cupsd" -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" < /dev/null > "$work/server.out" 2>&1 &
    server_pid=$!
}
server_up() { # the scheduler answers, or has ended
    ! kill -0 "$server_pid" 2>/dev/null ||
        lpstat -h "127.0.0.1:$port" -r 2>/dev/null | grep -q 'scheduler is running'
}
# Before cupsd stops (an interrupted run): jobs still printing are
# cancelled, which ends their filters with SIGTERM (zxfilter then removes
# its page files in /tmp); cupsd's own stop would kill them outright.
quiesce_server() {
    cancel -h "127.0.0.1:$port" -a > /dev/null 2>&1 || return 0
    wait_for 30 0.2 "the queues emptying after cancel -a" queues_empty
}
queues_empty() { [ -z "$(lpstat -h "127.0.0.1:$port" -o 2>/dev/null)" ]; }
start_server
server="127.0.0.1:$port"
log "cupsd runs as process $server_pid on $server ($(id -un)), zxfilter-cups renders with $renderer"
for ((p = 1; p <= printers; ++p)); do
    mkdir "$outdir/p$p"
    if ! "$lpadmin" -h "$server" -p "p$p" -E -v "soakdir:$outdir/p$p" -P "$ppd" \
        -o printer-error-policy=abort-job > "$work/lpadmin.out" 2>&1; then
        echo "lpadmin p$p failed:" >&2; cat "$work/lpadmin.out" >&2; exit 1
    fi
done

# ---------------------------------------------------------------- the jobs
printer_uri() { echo "ipp://$server/printers/$1"; }
# One Get-Job-Attributes request, as ipptool's test file ($uri, $job and
# $user are ipptool's variables).
cat > "$work/ipp/status.test" << 'EOF'
{
 NAME "Status"
 OPERATION Get-Job-Attributes
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR naturalLanguage attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR integer job-id $job
 ATTR name requesting-user-name $user
 STATUS successful-ok
 DISPLAY job-state
 DISPLAY job-state-reasons
 DISPLAY job-impressions-completed
 DISPLAY job-printer-state-message
}
EOF

# One lp a job (the documents by name, their types said as the printer
# application soak says them), --parallel at a time.
submit_one() { # k
    local k=$1 status=0 args
    helper_trap
    args=(-h "$server" -d "${job_printer[$k]}" -t "${job_name[$k]}" -o "document-format=${doc_type[${job_format[$k]}]}"
        -o "sides=${job_sides[$k]}")
    if [ "${job_copies[$k]}" -gt 1 ]; then
        args+=(-n "${job_copies[$k]}")
        if [ "${job_collate[$k]}" = yes ]; then args+=(-o collate=true); else args+=(-o collate=false); fi
    fi
    lp "${args[@]}" "${doc_file[${job_format[$k]}]}" > "$work/jobs/$k.submit" 2>&1 &
    wait $! || status=$?
    echo "lp exit status $status" >> "$work/jobs/$k.submit"
    sed -n 's/^request id is \([^ ]*\) .*/\1/p' "$work/jobs/$k.submit" > "$work/jobs/$k.id.new"
    mv "$work/jobs/$k.id.new" "$work/jobs/$k.id"
}
cancel_job() { # printer id: what cancel answered
    local out status=0
    out=$(cancel -h "$server" "$2" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then echo successful-ok
    elif grep -q 'already \(completed\|canceled\|aborted\)' <<< "$out"; then echo "client-error-not-possible ($out)"
    else echo "failed: $(tr '\n' ' ' <<< "$out" | cut -c1-300)"; fi
}
# Jobs that lpstat lists as not completed; empty (and what lpstat said on
# the standard error) when it failed.
active_jobs() {
    local out
    out=$(lpstat -h "$server" -o 2>&1) || { echo "lpstat -o: $(head -1 <<< "$out")" >&2; return 0; }
    grep -c . <<< "$out" || true
}

fds_before=$(open_fds)
start_burst
if ! wait_for_burst; then
    echo "jobs not ended:" >&2
    lpstat -h "$server" -o -l 2>&1 | head -20 >&2 || true
    exit 1
fi
read -r peak_hwm rss_after < <(awk '/^VmHWM:/ { h = $2 } /^VmRSS:/ { r = $2 } END { print h, r }' "/proc/$server_pid/status")

# ---------------------------------------------------------------- checks
save_job_attributes
# The filters leave nothing in TempDir (a few seconds for the last ones to
# go). The spool keeps the jobs' documents and history, as CUPS does by
# default (PreserveJobFiles, PreserveJobHistory).
wait_for 10 0.1 "TempDir emptied" nothing_in "$cups/spool/tmp" 2>/dev/null ||
    fail "files left in the scheduler's TempDir: $(tr '\n' ' ' <<< "$leftovers")"
partials=$(find "$outdir" -name '.*' -type f | head -20)
[ -z "$partials" ] || fail "partial job files left: $(tr '\n' ' ' <<< "$partials")"
fds_after=$(open_fds)

log "checking the jobs' files with zxjobinfo"
check_jobs
# Every file in the devices' directories belongs to a job of the run.
strays=$(find "$outdir" -type f ! -name 'job*-soak-*.prn' ! -name '.*' | head -5)
[ -z "$strays" ] || fail "files of no job: $(tr '\n' ' ' <<< "$strays")"
output_mb=$(du -sm "$outdir" | cut -f1)
# The scheduler logs its refusal of each cancel that came too late as an
# error: those are the run's own, counted above.
grep '^E ' "$server_log" 2>/dev/null | grep -v 'Returning IPP client-error-not-possible for Cancel-Job' \
    > "$work/log-errors" || true
log_errors=$(grep -c . "$work/log-errors" || true)
sid=$server_pid
cupsd_ok=yes
stop_server 60 || { cupsd_ok=no; fail "cupsd did not end within 60 s of SIGTERM"; }
left=$(session_left "$sid")
[ -z "$left" ] || fail "processes of the scheduler left after it ended: $(tr '\n' ' ' <<< "$left")"

# ---------------------------------------------------------------- report
echo
echo "CUPS queue soak, $(date -u '+%Y-%m-%d %H:%M UTC'), $(built_from "$build")"
echo "$dpi dpi, $jobs jobs on $printers queues ($parallel submitting at a time), $cancels cancels, seed $seed;" \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); zxfilter-cups renders with ${renderer%% *}"
row "what" "value"
row "jobs completed / cancelled / other" "$completed / $cancelled / $((jobs - completed - cancelled))"
row "  cancelled: nothing printed / cut well-formed / whole" "$no_file_cancelled / $cut_files / $whole_cancelled"
row "  cancel came after the job had completed" "$cancel_late"
row "  lp failed (job not submitted)" "$submit_failed"
row "sides printed by the completed jobs; output MB" "$sides_total; $output_mb"
row "  two-sided jobs that also sent their last sheet's white back" "$white_back"
row "wall time of the $jobs jobs, s" "$burst_seconds"
row "jobs per minute" "$(awk -v n="$jobs" -v s="$burst_seconds" 'BEGIN { printf "%.1f", n * 60 / s }')"
row "scheduler peak RSS (VmHWM), MiB" "$(awk -v k="$peak_hwm" 'BEGIN { printf "%.1f", k / 1024 }')"
row "scheduler RSS after the jobs, MiB" "$(awk -v k="$rss_after" 'BEGIN { printf "%.1f", k / 1024 }')"
row "scheduler open fds: before / after" "$fds_before / $fds_after"
row "error lines in the scheduler's log (but refused late cancels)" "$log_errors"
row "scheduler ended on SIGTERM" "$cupsd_ok"
row "failed checks" "${#failures[@]}"
if [ "$log_errors" -gt 0 ]; then
    echo
    echo "The scheduler's errors (each message once):"
    sed 's/^E \[[^]]*\] //; s/^\[Job [0-9]*\] //' "$work/log-errors" | sort | uniq -c | sort -rn | head -5
fi
report_failures
