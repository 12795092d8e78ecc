#!/usr/bin/env bash
# Driverless printing in one command: builds and stages the package, starts
# the printer application zxprinter with the bundled xy100 model on
# 127.0.0.1 (private state under out/driverless/), adds a printer whose
# device is a directory, prints a sample PDF to it with "zxprinter submit",
# shows the job with zxjobinfo and stops the application.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

build=out/demo-build
demo=out/driverless
port=${ZXPRINTER_PORT:-8631}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -rf "$demo"
mkdir -p "$demo/state" "$demo/output" "$demo/tmp"
DESTDIR="$PWD/$demo/stage" cmake --install "$build" --prefix /usr >/dev/null
bin="$PWD/$demo/stage/usr/bin"
export ZXDATADIR="$PWD/$demo/stage/opt/zelnor" ZXCUPS_ZXFILTER="$bin/zxfilter"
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
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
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
echo "Printed to $job; web interface was http://127.0.0.1:$port/ (log: $demo/state/zxprinter.log)"
