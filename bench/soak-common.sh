# shellcheck shell=bash disable=SC2154,SC2034  # the sourcing script's variables, and the arrays it uses
# What the soak scripts share, so that their bursts can be set side by
# side: the options, the documents (made the same way), the plan of the
# jobs (the same --seed gives the same jobs and cancels in every script),
# the server's start and stop, the burst and the wait for its end, the
# checks of its jobs, the one wait helper, and small helpers for times and
# the report. Sourced by a soak script first thing, once it has set here
# and repo; it runs nothing by itself, but sets the options' defaults and
# notes the time (log counts from there).
#
# The functions use these variables of the script:
#   here repo     the bench directory and the repository
#   work docs outdir   as make_work sets them; $work/jobs holds a job's
#                 files K.id K.submit K.status K.cancel, and outdir the
#                 devices' directories, one a printer (p1 ...)
#   makepage pwgsample zxjobinfo   the build's programs (find_programs)
#   server_name   the server's program (zxprinter, cupsd), for messages
#   server_log    its log file
#   printers_called   what the script calls its printers (printers, queues)
#   submitter     what submits a job (Print-Job, lp), for messages
#   last_white_back   yes where a two-sided job may also send the white
#                 back of its last sheet (see sides_match), else no
#   background    the script's own helper processes (an array make_work
#                 starts empty)
# and these functions of the script:
#   script_option NAME VALUE   an option but the shared ones (unknown_option
#                 for one it does not know either)
#   launch_server PORT   starts the server in the background, in a session
#                 of its own, and sets server_pid; its output to $work/server.out
#   server_up     the server answers (or has ended)
#   printer_uri PRINTER  the printer's IPP URI
#   submit_one K  submits job K: writes K.submit, then K.id (the job's id,
#                 empty when the submission failed; by rename, once whole)
#   cancel_job PRINTER ID   cancels the job, prints the answer:
#                 successful-ok, client-error-not-possible ..., or else
#   active_jobs   how many jobs have not ended; empty when it got no answer
# and $work/ipp/status.test, ipptool's Get-Job-Attributes of $job (it
# displays job-state, job-state-reasons, job-impressions-completed, and
# job-state-message or job-printer-state-message).

# ---------------------------------------------------------------- options
# The defaults, the same in every soak so that their bursts are the same
# jobs: build dpi jobs cancels parallel seed timeout, job_formats (the
# comma-separated --formats) and printers (how many the server has).
build="$repo/out/release"
dpi=600
jobs=200
cancels=20
parallel=12
seed=$(( $(date +%s) % 32768 ))
timeout=3600
job_formats=pdf,jpeg,png,pwg
printers=8
device="file"  # --device: file:// directories, or socket:// simulated printers

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/shellcheck/' "$0"; exit 2; }
unknown_option() { echo "unknown option $1" >&2; usage; }

# An option's value: a whole number, or exit status 2.
number() { # option value
    [[ $2 =~ ^[0-9]+$ ]] || { echo "$1 needs a whole number, not \"$2\"" >&2; exit 2; }
    echo "$2"
}

# Reads the options every soak has into their variables; any other goes
# to script_option. Exit status 2 on bad usage.
read_options() { # the script's arguments
    while [ $# -gt 0 ]; do
        [ $# -ge 2 ] || case $1 in -h | --help) ;; *) echo "$1 needs a value" >&2; exit 2 ;; esac
        case $1 in
        -b | --build) build=$2 ;;
        --dpi) dpi=$(number "$1" "$2") ;;
        --jobs) jobs=$(number "$1" "$2") ;;
        --cancels) cancels=$(number "$1" "$2") ;;
        --parallel) parallel=$(number "$1" "$2") ;;
        --seed) seed=$(number "$1" "$2") ;;
        --timeout) timeout=$(number "$1" "$2") ;;
        --formats) job_formats=$2 ;;
        -h | --help) usage ;;
        *) script_option "$1" "$2" ;;
        esac
        shift 2
    done
    case $dpi in 150 | 300 | 600) ;; *) echo "--dpi must be 150, 300 or 600" >&2; exit 2 ;; esac
    if [ "$jobs" -lt 1 ] || [ "$jobs" -gt 9999 ] || [ "$cancels" -gt "$jobs" ] || [ "$parallel" -lt 1 ]; then
        echo "need 1 <= --jobs <= 9999, --cancels <= --jobs, --parallel >= 1" >&2
        exit 2
    fi
}

# The build's programs every soak runs and the model's generated PPD, in
# zxfilter cups_filter zxjobinfo pwgsample makepage and ppd; exit status 2
# when one is missing, or one of the script's own programs of the build
# (named before "--"), or an installed program (gs ipptool setsid shuf
# and those named after "--").
find_programs() { # [program of the build...] -- [installed program...]
    zxfilter="$build/filter/zxfilter"
    cups_filter="$build/cups/zxfilter-cups"
    zxjobinfo="$build/jobinfo/zxjobinfo"
    pwgsample="$build/tests/printer_app/zxpwgsample"
    makepage="$build/bench/zxmakepage"
    ppd="$build/cups/zelnor-xy100.ppd"
    local program built=() targets="zxfilter zxfilter-cups zxjobinfo zx_ppd_files zxpwgsample zxmakepage"
    while [ $# -gt 0 ] && [ "$1" != -- ]; do built+=("$1"); targets="${1##*/} $targets"; shift; done
    [ $# -eq 0 ] || shift
    for program in "${built[@]}" "$zxfilter" "$cups_filter" "$zxjobinfo" "$pwgsample" "$makepage"; do
        [ -x "$program" ] || { echo "missing $program (build $targets in $build)" >&2; exit 2; }
    done
    [ -r "$ppd" ] || { echo "missing $ppd (build the target zx_ppd_files)" >&2; exit 2; }
    for program in gs ipptool setsid shuf "$@"; do
        command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 2; }
    done
}

# ---------------------------------------------------------------- times, waits, processes
now() { date +%s%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f\n", (b - a) / 1e9 }'; }
start_ns=$(now)
log() { printf '[%6.1f s] %s\n' "$(awk -v a="$start_ns" -v b="$(now)" 'BEGIN { print (b - a) / 1e9 }')" "$*"; }

# The one way a soak waits for something it can observe: runs COMMAND every
# INTERVAL seconds until it succeeds. Status 1, with a message naming WHAT,
# once SECONDS have passed without it. COMMAND may end the script itself
# (exit) when what it watches can no longer come.
wait_for() { # seconds interval what command...
    local limit=$1 interval=$2 what=$3 deadline
    shift 3
    deadline=$(($(date +%s) + limit))
    until "$@"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "$what: not so after $limit s" >&2
            return 1
        fi
        sleep "$interval"
    done
}

# A helper run in the background ends what it started when it is told to
# end (its long waits run in the background for that).
helper_trap() { trap 'kill $(jobs -p) 2>/dev/null; wait; exit 143' TERM; }
pause() { sleep "$1" & wait $! || true; }

process_gone() { ! kill -0 "$1" 2>/dev/null; }
# Whatever of a session is still running (the server's filters and
# backends, should any outlive it).
session_left() { # sid
    ps -o pid= --sid "$1" 2>/dev/null | tr -d ' ' | grep -v '^$' || true
}
session_gone() { [ -z "$(session_left "$1")" ]; }
open_fds() { local fds; shopt -s nullglob; fds=("/proc/$server_pid/fd/"*); echo ${#fds[@]}; }

# Starts the server on a free port of 127.0.0.1, picked at random, three
# ports at the most: launch_server PORT, then until server_up (30 s at the
# most). Sets port; exit status 1 when it did not start.
start_server() {
    local attempt
    for attempt in 1 2 3; do
        port=$(shuf -i 20000-59999 -n 1)
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi  # taken
        launch_server "$port"
        if wait_for 30 0.1 "$server_name answering on 127.0.0.1:$port" server_up && kill -0 "$server_pid" 2>/dev/null; then
            return 0
        fi
        echo "$server_name did not start on port $port (attempt $attempt):" >&2
        tail -5 "$work/server.out" "$server_log" 2>/dev/null >&2 || true
        stop_server 5 || true
    done
    echo "$server_name did not start (3 attempts)" >&2
    exit 1
}

# Ends the server: SIGTERM, then SIGKILL once SECONDS have passed. It
# leads its own session: whatever of it is still running then (filters of
# a job the server left) gets SIGTERM too, so that zxfilter removes its
# page files in /tmp, and SIGKILL only if it does not end within 10 s.
# Status 1 when the server had to be killed.
stop_server() { # seconds
    [ -n "$server_pid" ] || return 0
    # A script may first end the jobs still running its own way
    # (quiesce_server), where the server's own stop would kill their
    # filters outright.
    if declare -F quiesce_server >/dev/null && kill -0 "$server_pid" 2>/dev/null; then quiesce_server || true; fi
    local pid=$server_pid ended=0 left
    server_pid=""
    kill -TERM "$pid" 2>/dev/null || true
    wait_for "$1" 0.1 "$server_name ending on SIGTERM" process_gone "$pid" 2>/dev/null || ended=1
    left=$(session_left "$pid")
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086  # one process id a word
        kill -TERM $left 2>/dev/null || true
        wait_for 10 0.1 "the rest of $server_name's session ending on SIGTERM" session_gone "$pid" 2>/dev/null || true
        left=$(session_left "$pid")
    fi
    if [ "$ended" -ne 0 ] || [ -n "$left" ]; then
        # shellcheck disable=SC2086  # one process id a word
        kill -KILL $pid $left 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    return "$ended"
}

# The run's directory, in which everything of the run lives, removed on
# every path (cleanup, the EXIT trap): work, with outdir (the devices'
# directories), docs, jobs and ipp in it.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$(basename "$0" .sh).XXXXXX")
    outdir="$work/out"
    docs="$work/docs"
    server_pid=""
    background=()
    trap cleanup EXIT
    trap 'echo "interrupted" >&2; exit 130' INT TERM
    mkdir -p "$outdir" "$docs" "$work/jobs" "$work/ipp"
}
# The EXIT trap: ends the script's helpers and the server, removes $work.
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

# ---------------------------------------------------------------- simulated printers
# With --device socket every printer is a zxprinter-sim of its own on
# 127.0.0.1, as a port 9100 printer (one connection at a time), whose
# output directory keeps the whole jobs and the printed-sides record
# (printed.log: a line for each side that came out, of cut jobs too). Its
# control interface plays the faults.
#   sim_dir        $work/sim, with p1 ... (each: out/, sim.log, ready)
#   sim_port sim_control_port sim_pid   by printer number

# Starts one simulator a printer, each with a page time of MS, and waits
# for their ports; exit status 1 when one does not start.
start_simulators() { # page_time_ms
    local p
    sim_dir="$work/sim"
    declare -gA sim_port=() sim_control_port=() sim_pid=()
    for ((p = 1; p <= printers; ++p)); do
        mkdir -p "$sim_dir/p$p/out"
        "$simulator" --listen 127.0.0.1:0 --control 127.0.0.1:0 --ready-file "$sim_dir/p$p/ready" \
            --output-dir "$sim_dir/p$p/out" --log "$sim_dir/p$p/sim.log" --page-time "$1" &
        sim_pid[$p]=$!
        background+=($!)
    done
    for ((p = 1; p <= printers; ++p)); do
        wait_for 30 0.1 "the simulator of p$p ready" test -s "$sim_dir/p$p/ready" ||
            { tail -5 "$sim_dir/p$p/sim.log" >&2; exit 1; }
        read -r "sim_port[$p]" "sim_control_port[$p]" < "$sim_dir/p$p/ready"
    done
    log "$printers simulated printers (zxprinter-sim, page time $1 ms) on ports ${sim_port[*]}"
}

# One control command to printer P's simulator: its reply line ("OK ...",
# "ERROR ..."), empty when none came within 30 s.
sim_control() { # printer_number command
    local fd reply=""
    exec {fd}<>"/dev/tcp/127.0.0.1/${sim_control_port[$1]}" 2>/dev/null || return 0
    printf '%s\n' "$2" >&"$fd"
    IFS= read -r -t 30 reply <&"$fd" || true
    exec {fd}>&-
    echo "$reply"
}
# A field of printer P's control status line (pages, waiting ...).
sim_status() { # printer_number field
    sim_control "$1" status | tr ' ' '\n' | sed -n "s/^$2=//p"
}
# The sides every simulator has printed.
sides_printed() {
    local p total=0 pages
    for ((p = 1; p <= printers; ++p)); do
        pages=$(sim_status "$p" pages)
        total=$((total + ${pages:-0}))
    done
    echo "$total"
}
sides_at_least() { [ "$(sides_printed)" -ge "$1" ]; }
sim_waiting() { [ "$(sim_status "$1" waiting)" = true ]; }

# The faults of a socket run, in the background: DROPS connections dropped
# (`drop`, on a printer reading a job at that moment) and PAPER_OUTS trays
# run empty (`paper-out`, then `load-paper` 1 to 3 s after a job has been
# seen waiting for it, or after 60 s), each once the simulators together
# have printed a number of sides drawn at random below three quarters of
# EXPECTED_SIDES, so that they land at random moments of the burst
# whatever the machine's speed. Each fault's line goes to $work/faults.
run_faults() { # drops paper_outs expected_sides
    local i at p fault order=() reply tries
    helper_trap
    for ((i = 0; i < $1; ++i)); do order+=("$((1 + RANDOM % ($3 * 3 / 4 + 1))) drop"); done
    for ((i = 0; i < $2; ++i)); do order+=("$((1 + RANDOM % ($3 * 3 / 4 + 1))) paper-out"); done
    while read -r at fault; do
        wait_for "$timeout" 0.2 "$at sides printed" sides_at_least "$at" || return 0
        case $fault in
        drop)
            # The first printer, from a random one on, that is reading a job.
            for ((tries = 0; tries < 600; ++tries)); do
                p=$((1 + (RANDOM + tries) % printers))
                reply=$(sim_control "$p" drop)
                [ "$reply" != OK ] || break
                if ((tries % printers == printers - 1)); then pause 0.1; fi
            done
            echo "$(seconds_since "$burst_ns") s, after $at sides: drop on p$p: ${reply:-no answer}" >> "$work/faults"
            ;;
        paper-out)
            p=$((1 + RANDOM % printers))
            reply=$(sim_control "$p" paper-out)
            wait_for 60 0.2 "a job waiting for paper on p$p" sim_waiting "$p" 2>/dev/null || true
            pause "$((1 + RANDOM % 3))"
            reply="$reply, load-paper $(sim_control "$p" load-paper)"
            echo "$(seconds_since "$burst_ns") s, after $at sides: paper out on p$p: $reply" >> "$work/faults"
            ;;
        esac
    done < <(printf '%s\n' "${order[@]}" | sort -n)
}

# What the simulators printed, by job name, from their printed-sides
# records: $work/printed/NAME holds a line "P JOB PAGE SIZE CHECKSUM" for
# each side printed for the job named NAME on printer P, in order.
collect_printed() {
    local p
    mkdir -p "$work/printed"
    for ((p = 1; p <= printers; ++p)); do
        [ -f "$sim_dir/p$p/out/printed.log" ] || continue
        awk -v p="$p" -v dir="$work/printed" '
            $1 ~ /^job=[0-9]+$/ && $2 ~ /^page=[0-9]+$/ && $3 ~ /^size=[0-9]+x[0-9]+$/ &&
            $4 ~ /^checksum=[0-9a-f]+$/ && $0 ~ / name=".*"$/ {
                name = substr($0, index($0, " name=\"") + 7); name = substr(name, 1, length(name) - 1)
                gsub(/[^A-Za-z0-9._-]/, "_", name)
                if (name == "") name = "_"
                for (i = 1; i <= 4; ++i) sub(/^[a-z]+=/, "", $i)
                print p, $1, $2, $3, $4 >> (dir "/" name); next
            }
            { print "bad line in p" p "/printed.log: " $0 > "/dev/stderr"; bad = 1 }
            END { exit bad }' "$sim_dir/p$p/out/printed.log" || fail "p$p: printed.log has lines that are not a side's"
    done
}

# Checks what reached the simulated printer for job K (after collect_printed):
# a completed job's sides came out exactly once: as many as expected, and
# the same sides in the same order (sizes and checksums) as every other
# completed job of the same document, copies, collation and sides (the
# first of them sets it); a cancelled one printed no more than a whole job.
# Counts printed_twice (sides beyond the expected of completed jobs) and
# sides_total.
check_printed_job() { # k state want what
    local k=$1 file="$work/printed/${job_name[$1]}" got key sides
    got=0
    [ ! -f "$file" ] || got=$(wc -l < "$file")
    if [ "$2" = canceled ]; then
        [ "$got" -le "$3" ] || fail "$4: cancelled, but $got sides printed, more than the $3 of the whole job"
        return
    fi
    sides_total=$((sides_total + got))
    if [ "$got" -gt "$3" ]; then printed_twice=$((printed_twice + got - $3)); fi
    [ "$got" = "$3" ] || { fail "$4: $got sides printed, expected $3 ($(printed_runs "$file"))"; return; }
    key="${job_format[$k]} ${job_copies[$k]} ${job_collate[$k]} ${job_sides[$k]}"
    sides=$(cut -d' ' -f4,5 "$file" | tr '\n' ' ')
    if [ -z "${reference_sides[$key]:-}" ]; then
        reference_sides[$key]=$sides
        reference_job[$key]=${job_name[$k]}
    elif [ "${reference_sides[$key]}" != "$sides" ]; then
        fail "$4: its sides differ from those of ${reference_job[$key]} (the same document and settings)"
    fi
}
# "printer p2, job 14: pages 1-3; ..." of a job's record, for messages.
printed_runs() { # file
    awk '{ key = "p" $1 ", job " $2 } key != last { if (out != "") out = out "-" prev "; "; out = out key ": pages " $3; last = key }
        { prev = $3 } END { print out "-" prev }' "$1"
}

# ---------------------------------------------------------------- documents
# Makes the burst's documents in $docs and sets doc_file, doc_type and
# doc_pages (by format: pdf jpeg png pwg), formats, and a4_width and
# a4_height (A4 at $dpi, the model's 600-dpi table scaled).
make_documents() {
    read -r a4_width a4_height < <(awk -v dpi="$dpi" '$1 == "A4:" { printf "%d %d\n", $2 * dpi / 600, $3 * dpi / 600 }' \
        "$repo/models/xy100/paperinfo600")
    log "making the documents (A4 is ${a4_width}x$a4_height at $dpi dpi)"
    # PDF: the first three pages of the mixed benchmark document (a photo
    # and text on each; three, so that two-sided copies need a white back).
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$docs/mixed-24.pdf" "$here/mixed-document.ps"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=3 -sOutputFile="$docs/document.pdf" \
        "$docs/mixed-24.pdf"
    rm "$docs/mixed-24.pdf"
    ppm_to_image jpeg photo 1600 1200 "$docs/photo.jpg"   # a photo: gradients with noise
    ppm_to_image png16m chart 1200 900 "$docs/chart.png"  # a chart: bars, a grey ramp, marks
    # PWG raster: two text pages at the paper info size, sRGB 8-bit.
    "$makepage" text "$a4_width" "$a4_height" 2 > "$docs/pages.ppm"
    "$pwgsample" srgb-8 "$dpi" "$docs/pages.ppm" "$docs/pages.pwg" >/dev/null
    rm "$docs/pages.ppm"

    formats=(pdf jpeg png pwg)
    declare -gA doc_file=([pdf]="$docs/document.pdf" [jpeg]="$docs/photo.jpg" [png]="$docs/chart.png" [pwg]="$docs/pages.pwg")
    declare -gA doc_type=([pdf]=application/pdf [jpeg]=image/jpeg [png]=image/png [pwg]=image/pwg-raster)
    declare -gA doc_pages=([pdf]=3 [jpeg]=1 [png]=1 [pwg]=2)
    local pdf_pages format
    pdf_pages=$(gs -q -dNODISPLAY -dSAFER --permit-file-read="$docs/document.pdf" -sDoc="$docs/document.pdf" \
        -c "Doc (r) file runpdfbegin pdfpagecount = quit")
    [ "$pdf_pages" = "${doc_pages[pdf]}" ] || { echo "the PDF document has $pdf_pages pages, not ${doc_pages[pdf]}" >&2; exit 1; }
    for format in "${formats[@]}"; do
        printf '  %-5s %-17s %2d page(s) %8.2f MB\n' "$format" "${doc_type[$format]}" "${doc_pages[$format]}" \
            "$(stat -c %s "${doc_file[$format]}" | awk '{ print $1 / 1e6 }')"
    done
}

# Ghostscript paints a P6 file of zxmakepage's (its three header lines skipped).
ppm_to_image() { # device kind width height output
    "$makepage" "$2" "$3" "$4" > "$docs/image.ppm"
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE="$1" -dJPEGQ=90 -r72 -g"$3x$4" --permit-file-read="$docs/" \
        -sOutputFile="$5" -c "/f ($docs/image.ppm) (r) file def 3 { f 256 string readline pop pop } repeat
            $3 $4 scale $3 $4 8 [$3 0 0 -$4 0 $4] f false 3 colorimage showpage"
    rm "$docs/image.ppm"
}

# ---------------------------------------------------------------- the jobs
# The plan of the burst, from $seed alone: for each job k (1 .. $jobs)
# job_printer (p1 .. p$printers, in turn), job_format (a random one of
# burst_formats, the --formats list), job_copies (40% 2 or 3), job_collate (half of those "yes"),
# job_sides (a third two-sided-long-edge) and job_name (soak-001 ...); and
# for the $cancels jobs cancelled, cancel_how "after" (cancel_ms up to 4 s
# after the submission) or "printing" (up to 0.5 s after it was seen
# started). The draws come in one fixed order, so every script that calls
# this gets the same jobs for the same seed and counts.
plan_jobs() {
    IFS=, read -r -a burst_formats <<< "$job_formats"
    local format k j t c copies collate sides
    for format in "${burst_formats[@]}"; do
        [[ " ${formats[*]} " == *" $format "* ]] || { echo "--formats: unknown format \"$format\"" >&2; exit 2; }
    done
    RANDOM=$seed
    width=$(( ${#jobs} > 3 ? ${#jobs} : 3 ))
    order=()
    for ((k = 1; k <= jobs; ++k)); do order+=("$k"); done
    for ((k = jobs - 1; k > 0; --k)); do  # shuffle (Fisher-Yates), the first ones are cancelled
        j=$((RANDOM % (k + 1)))
        t=${order[k]}; order[k]=${order[j]}; order[j]=$t
    done
    declare -gA cancel_how=() cancel_ms=()
    for ((c = 0; c < cancels; ++c)); do
        k=${order[c]}
        if ((c % 2)); then cancel_how[$k]=printing; cancel_ms[$k]=$((RANDOM % 500)); else cancel_how[$k]=after; cancel_ms[$k]=$((RANDOM % 4000)); fi
    done
    declare -gA job_printer=() job_format=() job_copies=() job_collate=() job_sides=() job_name=()
    for ((k = 1; k <= jobs; ++k)); do
        job_printer[$k]=p$(((k - 1) % printers + 1))
        job_format[$k]=${burst_formats[RANDOM % ${#burst_formats[@]}]}
        copies=1
        if ((RANDOM % 10 >= 6)); then copies=$((2 + RANDOM % 2)); fi
        collate=no
        if ((copies > 1 && RANDOM % 2)); then collate=yes; fi
        sides=one-sided
        if ((RANDOM % 3 == 0)); then sides=two-sided-long-edge; fi
        job_copies[$k]=$copies; job_collate[$k]=$collate; job_sides[$k]=$sides
        job_name[$k]=$(printf 'soak-%0*d' "$width" "$k")
    done
}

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

# ---------------------------------------------------------------- the burst
# The value ipptool displayed for an attribute ("name (type) = value").
displayed() { sed -n "s/^ *$1 ([^)]*) = //p" | tail -1; }
job_attributes() { # printer id (CUPS's "p1-12" too): ipptool's answer to status.test
    ipptool -T 20 -t -d "job=${2##*-}" "$(printer_uri "$1")" "$work/ipp/status.test" 2>&1
}
# The job has left pending (it prints, or has ended).
job_started() { # printer id
    case $(job_attributes "$1" "$2" | displayed job-state) in "" | pending | pending-held) return 1 ;; *) return 0 ;; esac
}

# Every job of the plan through submit_one, --parallel at a time.
submit_all() {
    local k running=0
    helper_trap
    for ((k = 1; k <= jobs; ++k)); do
        submit_one "$k" &
        running=$((running + 1))
        if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
    done
    wait
}
cancel_one() { # k: waits for the job's id, then for its moment, and cancels it
    local k=$1 id=""
    helper_trap
    wait_for "$timeout" 0.1 "job ${job_name[$k]} submitted" test -e "$work/jobs/$k.id" || true
    [ ! -e "$work/jobs/$k.id" ] || id=$(cat "$work/jobs/$k.id")
    if [ -z "$id" ]; then echo "no-job" > "$work/jobs/$k.cancel"; return; fi
    if [ "${cancel_how[$k]}" = printing ]; then
        wait_for "$timeout" 0.15 "job $id printing" job_started "${job_printer[$k]}" "$id" || true
    fi
    pause "$(awk -v ms="${cancel_ms[$k]}" 'BEGIN { print ms / 1000 }')"
    cancel_job "${job_printer[$k]}" "$id" > "$work/jobs/$k.cancel"
}

# Starts the burst: submit_all in the background, and a cancel_one for
# each job to be cancelled. Sets burst_ns, submitter_pid and cancel_pids.
start_burst() {
    local k
    log "submitting $jobs jobs to $printers $printers_called, $parallel at a time, cancelling $cancels (seed $seed)"
    submitted=no
    unanswered=0
    next_report=$(($(date +%s) + 15))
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
}

# A server that no longer answers: its log, and its threads where gdb is
# installed (in a file that outlives the run). Ends the run.
server_hung() {
    echo "$server_name stopped answering (three polls in a row failed); the end of its log:" >&2
    tail -15 "$server_log" >&2
    if command -v gdb >/dev/null; then
        local threads
        threads=$(mktemp "${TMPDIR:-/tmp}/$(basename "$0" .sh)-threads.XXXXXX")
        timeout 120 gdb -p "$server_pid" -batch -ex 'thread apply all bt' > "$threads" 2>&1 || true
        echo "its threads: $threads" >&2
    fi
    exit 1
}
# Every job submitted and ended: none left that active_jobs counts. A
# server that ended, or did not answer three polls in a row, ends the run.
burst_over() {
    kill -0 "$server_pid" 2>/dev/null || { echo "$server_name ended during the run:" >&2; tail -20 "$server_log" >&2; exit 1; }
    if [ "$submitted" = no ] && ! kill -0 "$submitter_pid" 2>/dev/null; then
        wait "$submitter_pid" || true
        submitted=yes
        log "all $jobs $submitter requests answered"
    fi
    active=$(active_jobs)
    if [ -n "$active" ]; then unanswered=0; else unanswered=$((unanswered + 1)); fi
    [ "$unanswered" -lt 3 ] || server_hung
    if [ "$(date +%s)" -ge "$next_report" ]; then
        log "${active:-?} jobs not ended yet"
        next_report=$(($(date +%s) + 15))
    fi
    [ "$submitted" = yes ] && [ "$active" = 0 ]
}
# Waits (bounded by --timeout) until the burst is over, then for the
# cancels' helpers. Sets burst_seconds; status 1 when the jobs did not end
# in time ($active says how many are left, empty before all were submitted).
wait_for_burst() {
    local pid
    wait_for "$timeout" 0.5 "every job ended (--timeout)" burst_over || return 1
    burst_seconds=$(seconds_since "$burst_ns")
    log "every job has ended after $burst_seconds s"
    for pid in "${cancel_pids[@]}"; do wait "$pid" || true; done
}

# ---------------------------------------------------------------- checks
failures=()
fail() { failures+=("$*"); }

# What the server says of each job once it has ended, into K.status.
save_job_attributes() {
    local k id
    for ((k = 1; k <= jobs; ++k)); do
        id=$(cat "$work/jobs/$k.id")
        [ -n "$id" ] || continue
        job_attributes "${job_printer[$k]}" "$id" > "$work/jobs/$k.status" || true
    done
}
# Nothing is left below the directories; leftovers names what is (20 at most).
nothing_in() { # directory...
    leftovers=$(find "$@" -mindepth 1 2>/dev/null | head -20)
    [ -z "$leftovers" ]
}

# The sides of a completed job: as expected_sides says; where
# $last_white_back is yes, two-sided with the white back of the last sheet
# sent as well: the same sheets.
sides_match() { # got want sides
    [ "$1" = "$2" ] ||
        { [ "$last_white_back" = yes ] && [ "$3" != one-sided ] && [ $(($2 % 2)) -eq 1 ] && [ "$1" = $(($2 + 1)) ]; }
}

# Checks every job of the burst once it has ended, from its files in
# $work/jobs and what its device received (the files in its printer's
# directory with its name; with --device socket the simulator's record of
# the sides printed, see check_printed_job): a completed job holds the
# sides expected, and says so; a cancelled one was cancelled by the run,
# and its file, if it kept one, decodes (whole, or cut well-formed); no job
# has two files or ended otherwise. Counts completed, cancelled, cancel_late (cancels that
# came after the job had completed), no_file_cancelled, cut_files,
# whole_cancelled, sides_total, submit_failed, white_back (the completed
# jobs that sent their last white back, see sides_match) and printed_twice.
check_jobs() {
    local k what id attrs job_state impressions message answer status info want got
    local -a files
    shopt -s nullglob
    completed=0 cancelled=0 cancel_late=0 cut_files=0 whole_cancelled=0 no_file_cancelled=0 sides_total=0
    submit_failed=0 white_back=0 printed_twice=0
    declare -gA reference_sides=() reference_job=()
    for ((k = 1; k <= jobs; ++k)); do
        what="job ${job_name[$k]} (${job_format[$k]}, ${job_copies[$k]} copies, collated ${job_collate[$k]}, ${job_sides[$k]}, ${job_printer[$k]})"
        id=$(cat "$work/jobs/$k.id")
        if [ -z "$id" ]; then
            submit_failed=$((submit_failed + 1))
            fail "$what: $submitter failed: $(tail -3 "$work/jobs/$k.submit" | tr '\n' ' ')"
            continue
        fi
        what="$what, id $id"
        attrs=$(cat "$work/jobs/$k.status")
        job_state=$(displayed job-state <<< "$attrs")
        impressions=$(displayed job-impressions-completed <<< "$attrs")
        files=("$outdir/${job_printer[$k]}"/*"${job_name[$k]}"*)
        if [ ${#files[@]} -gt 1 ]; then fail "$what: ${#files[@]} files: ${files[*]}"; continue; fi
        want=$(expected_sides "${doc_pages[${job_format[$k]}]}" "${job_copies[$k]}" "${job_collate[$k]}" "${job_sides[$k]}")
        if [ -n "${cancel_how[$k]:-}" ]; then
            answer=$(cat "$work/jobs/$k.cancel" 2>/dev/null || echo "no answer")
            case $answer in
            successful-ok) ;;
            client-error-not-possible*) [ "$job_state" = completed ] || fail "$what: cancel not possible, yet the job $job_state: $answer" ;;
            *) fail "$what: cancel as its owner: $answer" ;;
            esac
        fi
        case $job_state in
        canceled)
            [ -n "${cancel_how[$k]:-}" ] || { fail "$what: cancelled, but no one cancelled it"; continue; }
            cancelled=$((cancelled + 1))
            if [ "$device" = socket ]; then check_printed_job "$k" canceled "$want" "$what"; continue; fi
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
            sides_match "$impressions" "$want" "${job_sides[$k]}" ||
                fail "$what: job-impressions-completed $impressions, expected $want"
            if [ "$device" = socket ]; then check_printed_job "$k" completed "$want" "$what"; continue; fi
            if [ ${#files[@]} -eq 0 ]; then fail "$what: completed, but no file in $outdir/${job_printer[$k]}"; continue; fi
            status=0
            info=$("$zxjobinfo" "${files[0]}" 2> "$work/jobinfo.err") || status=$?
            if [ "$status" -ne 0 ]; then
                fail "$what: ${files[0]} does not decode (status $status): $(head -3 "$work/jobinfo.err" | tr '\n' ' ')"
                continue
            fi
            got=$(sed -n 's/^Total: \([0-9]*\) pages.*/\1/p' <<< "$info")
            if ! sides_match "$got" "$want" "${job_sides[$k]}"; then fail "$what: ${files[0]} holds $got sides, expected $want"
            elif [ "$got" != "$want" ]; then white_back=$((white_back + 1)); fi
            sides_total=$((sides_total + ${got:-0}))
            ;;
        *)
            message=$(displayed job-state-message <<< "$attrs")
            [ -n "$message" ] || message=$(displayed job-printer-state-message <<< "$attrs")
            fail "$what: ended ${job_state:-unknown}: $message ($(displayed job-state-reasons <<< "$attrs"))"
            ;;
        esac
    done
}

# ---------------------------------------------------------------- report
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g | awk 'NR == 1 { min = $1 } { max = $1 } END { printf "%s .. %s", min, max }'; }
row() { printf '  %-64s %s\n' "$1" "$2"; }

# The sources the build was made from, as its CMake cache names them:
# "commit abc1234" (+ uncommitted changes), or what else is known.
built_from() { # build_dir
    local source commit
    source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
    # (Also when the checkout belongs to another user than the one running.)
    if commit=$(git -c safe.directory="$source" -C "${source:-/nonexistent}" rev-parse --short HEAD 2>/dev/null); then
        echo "commit $commit$(git -c safe.directory="$source" -C "$source" diff --quiet HEAD 2>/dev/null ||
            echo ' + uncommitted changes')"
    else
        echo "sources ${source:-unknown} (not a git checkout)"
    fi
}

# The failed checks, if any, and then exit status 1.
report_failures() {
    [ ${#failures[@]} -gt 0 ] || return 0
    echo
    echo "Failed checks:"
    printf '  %s\n' "${failures[@]}"
    exit 1
}
