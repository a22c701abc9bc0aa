#!/usr/bin/env bash
# Peak memory (the largest resident set, GNU time's %M) of one archive of many small files
# and of its extraction, against Info-ZIP's zip and unzip on the same files: ZIP_MEMORY_FILES
# (100000) files of 100 to 2000 bytes, 1000 to a folder. Each side runs once, as a whole
# process. Prints "name ratio" lines (ours / Info-ZIP's; lower is better), the peaks in MiB
# on stderr:
#   zip_peak_rss_<n>_ratio      the program's archive (bench_zip zip) / zip -r -6 -q   (target <= 1.5)
#   unzip_peak_rss_<n>_ratio    its extraction (bench_zip unzip) / unzip -q
#   run_peak_rss_<n>_ratio      a backup run of the folder into one archive (bench_run,
#                               compression 1) / zip -r -6 -q                     (target <= 1.5)
#   restore_peak_rss_<n>_ratio  the restore of every file of that run (bench_restore) / unzip -q
#                               (target: at most 64 MiB, printed as restore_peak_rss_<n>_mib)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${ZIP_MEMORY_FILES:-100000}

source bench/lib.sh
bench_build bench_zip bench_run bench_restore
zip_cli=$BENCH_BUILD/bench/bench_zip

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVEX_HOME=$work/home
src=$work/src
small_files "$src" "$count"
find "$src" -type f | sort >"$work/list"

# peak_kib COMMAND...: runs the command and prints its peak resident set in KiB.
peak_kib() {
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        echo "failed: $*" >&2
        exit 1
    }
    tail -n 1 "$work/peak"
}

# report NAME OURS_KIB THEIRS_KIB
report() {
    echo "$1 $(ratio "$2" "$3")"
    printf '# %s: peak MiB ours %.1f, reference %.1f\n' "$1" "$(bc -l <<<"$2 / 1024")" "$(bc -l <<<"$3 / 1024")" >&2
}

zip_ref=$(peak_kib zip -r -6 -q "$work/ref.zip" "$src")
unzip_ref=$(peak_kib unzip -q "$work/ref.zip" -d "$work/ref")
rm -rf "$work/ref"

report "zip_peak_rss_${count}_ratio" "$(peak_kib "$zip_cli" zip "$work/ours.zip" "$work/list")" "$zip_ref"
report "unzip_peak_rss_${count}_ratio" "$(peak_kib "$zip_cli" unzip "$work/ours.zip" "$work/out")" "$unzip_ref"
diff -r "$work/out$src" "$src" >/dev/null || { echo "extracted tree differs" >&2; exit 1; }
rm -rf "$work/out" "$work/ours.zip"

report "run_peak_rss_${count}_ratio" "$(peak_kib "$BENCH_BUILD/bench/bench_run" "$src" 1 folder "$work/store")" "$zip_ref"
restore=$(peak_kib "$BENCH_BUILD/bench/bench_restore" "$work/store" 1 "$work/store/Bench.zip" "$work/new" "$work/list")
report "restore_peak_rss_${count}_ratio" "$restore" "$unzip_ref"
printf 'restore_peak_rss_%s_mib %.1f\n' "$count" "$(bc -l <<<"$restore / 1024")"
diff -r "$src" "$work/new$src" >/dev/null || { echo "restored tree differs" >&2; exit 1; }
