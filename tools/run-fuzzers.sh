#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan+UBSan), replays every
# regression input, then runs each target for a fixed time on a working copy
# of its seed corpus. Any crash, hang or leak fails the script; the input
# that caused it is left in out/fuzz/artifacts/.
#
#   tools/run-fuzzers.sh                 # every target, 30 s each
#   FUZZ_SECONDS=3600 tools/run-fuzzers.sh job_reader rc_file
#
# FUZZ_SECONDS=0 only replays the regression inputs and the seeds. The
# targets carry the LeakSanitizer suppressions of sanitizers/ (the system
# libraries' own leaks), as every program of a sanitized build does.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=out/fuzz
all_targets=(ppm_header rc_file func_file paper_files config_args job_reader cups_options cups_ppd ppm_pages pjl_reply job_stream ipp_request auth_request)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

cxx=${FUZZ_CXX:-$(command -v clang++)}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DZX_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target zxfuzz_all

# The targets' scratch files go to a directory of this run only.
work=$(mktemp -d "${TMPDIR:-/tmp}/zxfuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"

failed=()
for target in "${targets[@]}"; do
    binary=$build/fuzz/fuzz_$target
    [ -x "$binary" ] || { echo "no fuzz target $target" >&2; exit 2; }
    common=(-close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-")

    # Regression inputs and seeds, each run once.
    inputs=()
    for dir in fuzz/regressions/$target fuzz/corpus/$target; do
        [ -d "$dir" ] && while IFS= read -r -d '' file; do inputs+=("$file"); done \
            < <(find "$dir" -type f ! -name '*.md' -print0 | sort -z)
    done
    if [ ${#inputs[@]} -gt 0 ] &&
        ! TMPDIR=$work "$binary" "${common[@]}" "${inputs[@]}" >"$work/replay.log" 2>&1; then
        echo "=== $target: a regression or seed input fails" >&2
        cat "$work/replay.log" >&2
        failed+=("$target")
        continue
    fi
    echo "=== $target: ${#inputs[@]} regression and seed inputs pass"
    [ "$seconds" -gt 0 ] || continue

    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    if ! TMPDIR=$work "$binary" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        "$corpus" "fuzz/corpus/$target" >"$work/fuzz.log" 2>&1; then
        echo "=== $target: FAILED" >&2
        grep -v '^#' "$work/fuzz.log" | tail -n 60 >&2
        failed+=("$target")
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log")
    echo "=== $target: $runs runs in ${seconds} s ($rate per second), corpus $(ls "$corpus" | wc -l) files"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
