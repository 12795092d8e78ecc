#!/usr/bin/env bash
# Driverless printing in one command: builds and stages the package, starts
# the printer application zxprinter with the bundled xy100 model on
# 127.0.0.1 (private state under out/driverless/), adds a printer whose
# device is a directory, prints a sample PDF to it with "zxprinter submit",
# shows the job with zxjobinfo; then prints it to a simulated network
# printer (zxprinter-sim) low on magenta toner, shows what that printer
# reported (state reasons, toner levels) and stops both.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

build=out/demo-build
demo=out/driverless
port=${ZXPRINTER_PORT:-8631}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$demo"
mkdir -p "$demo/state" "$demo/output" "$demo/tmp" "$demo/printer"
DESTDIR="$PWD/$demo/stage" cmake --install "$build" --prefix /usr >/dev/null
bin="$PWD/$demo/stage/usr/bin"
export ZXDATADIR="$PWD/$demo/stage/opt/zelnor" ZXCUPS_ZXFILTER="$bin/zxfilter"
# The staged renderer (Ghostscript's library); the gs program where it is
# not built.
if [ -x "$PWD/$demo/stage/usr/libexec/zx/zxrender" ]; then
    export ZXCUPS_RENDER="$PWD/$demo/stage/usr/libexec/zx/zxrender"
else
    export ZXCUPS_RENDER=gs
fi
export SNAP_COMMON="$PWD/$demo/state" TMPDIR="$PWD/$demo/tmp"

# A sample document: two A4 pages.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$demo/sample.pdf" - <<'PS'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 36 scalefont setfont
1 1 2 { /n exch def 72 720 moveto (Driverless page ) show n 1 string cvs show
        0 0 1 setrgbcolor 72 200 450 400 rectfill 0 setgray showpage } for
PS

"$bin/zxprinter" server -o server-port="$port" -o listen-hostname=127.0.0.1 -o tls=off \
    -o log-file="$PWD/$demo/state/zxprinter.log" -o file-directories="$PWD/$demo/output" &
server=$!
"$bin/zxprinter-sim" --listen 127.0.0.1:0 --ready-file "$demo/printer/ready" --output-dir "$demo/printer" \
    --log "$demo/printer/log" --toner K=35,C=60,M=8,Y=90 &
printer=$!
trap 'kill "$server" "$printer" 2>/dev/null || true; wait "$server" "$printer" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "$SNAP_COMMON/zxprinter.sock" ] && break; sleep 0.1; done
"$bin/zxprinter" add -d xy100 -v "file://$PWD/$demo/output" -m zelnor_xy100
"$bin/zxprinter" submit -d xy100 -o sides=two-sided-long-edge "$demo/sample.pdf"
# The job is done when its file has the PJL trailer.
for _ in $(seq 600); do
    job=$(ls "$demo/output"/* 2>/dev/null | head -1 || true)
    [ -n "$job" ] && grep -q '@PJL EOJ' "$job" && break
    sleep 0.1
done
"$bin/zxjobinfo" "$job" | grep -v '^PJL: @PJL SET [A-Z]*=OFF'
echo
echo "Printed to $job"

# The simulated network printer: the job goes over a socket, and the
# printer's own status comes back.
for _ in $(seq 100); do [ -s "$demo/printer/ready" ] && break; sleep 0.1; done
read -r sim_port _ <"$demo/printer/ready"
"$bin/zxprinter" add -d network -v "socket://127.0.0.1:$sim_port" -m zelnor_xy100
"$bin/zxprinter" submit -d network "$demo/sample.pdf"
for _ in $(seq 600); do
    sim_job=$(ls "$demo/printer"/job-*.prn 2>/dev/null | head -1 || true)
    [ -n "$sim_job" ] && break
    sleep 0.1
done
"$bin/zxjobinfo" "$sim_job" | grep -E '^(Page|Total)'
ipptool -tv "ipp://127.0.0.1:$port/ipp/print/network" get-printer-attributes.test |
    grep -E 'printer-state-reasons|printer-state-message|marker-(names|levels)' | sed 's/^ */  /'
echo
echo "Printed to $sim_job by the simulated printer; web interface was http://127.0.0.1:$port/"
echo "(log: $demo/state/zxprinter.log; the printer's Supplies page: http://127.0.0.1:$port/network/supplies)"
