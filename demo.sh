#!/usr/bin/env bash
# Builds the driver, prints a two-page test chart (colour bars, a grey ramp
# and text-like marks) through zxfilter with the bundled xy100 model, and
# shows what the printer would get: a summary of the job and PNG previews.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

build=out/demo-build
demo=out/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# Install into a staging tree, exactly as a package would lay it out.
rm -rf "$demo"
mkdir -p "$demo"
DESTDIR="$PWD/$demo/stage" cmake --install "$build" --prefix /usr >/dev/null
export ZXDATADIR="$PWD/$demo/stage/opt/zelnor"
bin="$demo/stage/usr/bin"
inf="$ZXDATADIR/xy100/bin/inf"

# The printer's settings: A4, two-sided along the long edge, two copies.
cp "$inf/zxxy100rc" "$demo/zxxy100rc"
"$bin/zxprintconf_xy100" -rcfile "$demo/zxxy100rc" -pt A4 -duplex DuplexNoTumble -copies 2

# Two A4 pages at 600 dpi, the size the paper info file gives for A4.
read -r width height < <(awk '$1 == "A4:" { print $2, $3 }' "$inf/paperinfo600")
"$build/bench/zxmakepage" chart "$width" "$height" 2 |
    OWNER="$(id -un)" TITLE="zxdriver demo" \
    "$bin/zxfilter" -pi "$inf/paperinfo600" -rc "$demo/zxxy100rc" > "$demo/job.prn"

# Previews at a quarter of the page width; back sides shown upright.
"$bin/zxjobinfo" -b long -s 1240 -o "$demo/page" "$demo/job.prn" | grep -v '^PJL:'
echo
echo "Job written to $demo/job.prn; page previews: $(ls "$demo"/page-*.png | tr '\n' ' ')"
