#!/usr/bin/env bash
# Builds the project and runs every test, twice: a plain build and a build
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=$(nproc)

for variant in release sanitize; do
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    [ "$variant" = sanitize ] && options+=(-DZX_SANITIZE=ON)
    echo "=== $variant build ==="
    cmake -S . -B "out/$variant" "${options[@]}" >/dev/null
    cmake --build "out/$variant" -j"$jobs"
    echo "=== $variant tests ==="
    (cd "out/$variant" && ctest --output-on-failure -j"$jobs")
    echo "=== $variant: signal and cancel tests repeated under load ==="
    (
        cd "out/$variant"
        # A short cancel stress run keeps the cores busy meanwhile, and the
        # repeats run with more jobs than cores.
        tests/stress/zxcancelstress --filter filter/zxfilter --runs 100 >stress-load.log 2>&1 &
        load=$!
        ctest --output-on-failure -L cancel --repeat until-fail:20 -j$((jobs * 4))
        wait "$load" || { cat stress-load.log; exit 1; }
    )
done
