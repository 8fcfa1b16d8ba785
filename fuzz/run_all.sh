#!/bin/sh
# Runs every fuzz target of a fuzz build for SECONDS each, seeded with the
# example drop files, configurations, RIPscrip scenes and icons, and the
# hand-made seeds in fuzz/seeds/TARGET. Builds nothing. Exits non-zero when
# a target finds a crash, a leak or a broken invariant; the input that did
# it is kept in the work folder it names.
#
#   fuzz/run_all.sh FUZZ_BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 FUZZ_BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
examples=$source_dir/examples/dropfiles
rip_examples=$source_dir/examples/rip
icon_examples=$source_dir/examples/icons
work=$(mktemp -d "${TMPDIR:-/tmp}/quellix-fuzz.XXXXXX")

# target name, then its seed files (PCBOARD.SYS and USERS go in as one input)
seeds() {
  case $1 in
    door_sys) echo "$examples/gap/DOOR.SYS" ;;
    dorinfo1_def) echo "$examples/rbbs/DORINFO1.DEF" ;;
    callinfo_bbs) echo "$examples/wc/CALLINFO.BBS" ;;
    sfdoors_dat) echo "$examples/sf/SFDOORS.DAT" ;;
    chain_txt) echo "$examples/wwiv/CHAIN.TXT" ;;
    zynbbs_sys) echo "$examples/zynbbs/ZYNBBS.SYS" ;;
    bbsdev_drp) echo "$examples/bbsdev/BBSDEV.DRP" ;;
    config_file) ls "$examples"/*/door.cfg ;;
    rip_putc) ls "$rip_examples"/*.rip ;;
    art_file) ls "$source_dir"/examples/art/* ;;
  esac
}

# Seeds that need the target's own leading bytes: the scene target reads
# two stream lengths first, the icon target a choice, a .HIC length and
# eleven bytes of placement (here: at 10,10, copied to the clipboard and
# pasted at 64,10).
prefixed_seeds() {
  case $1 in
    rip_scene)
      for f in "$rip_examples"/*.rip "$icon_examples"/*.rip; do
        [ -f "$f" ] && { printf '\000\000'; cat "$f"; } > "$2/example-$(basename "$f")"
      done ;;
    icon_file)
      for f in "$icon_examples"/*.ICN; do
        [ -f "$f" ] && { printf '\000\000\012\000\012\000\000\001\100\000\012\000\000'; cat "$f"; } > "$2/example-$(basename "$f")"
      done ;;
  esac
  return 0
}

# libFuzzer's own limit per input, in seconds. The scene target keeps a
# limit of its own (20 s) that must be the one to speak.
input_timeout() {
  case $1 in
    rip_scene) echo 30 ;;
    *) echo 10 ;;
  esac
}

# The configuration seeds name their drop-file folders relative to the
# source tree, so the configuration target reaches every reader from here.
cd "$source_dir"

failed=0
found=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=${fuzzer##*/fuzz_}
  corpus=$work/$name/corpus
  mkdir -p "$corpus" "$work/$name/artifacts"
  if [ "$name" = pcboard_sys ]; then
    cat "$examples/pcb/PCBOARD.SYS" "$examples/pcb/USERS" > "$corpus/example"
  else
    for seed in $(seeds "$name"); do
      cp "$seed" "$corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
    done
  fi
  prefixed_seeds "$name" "$corpus"
  if [ -d "$source_dir/fuzz/seeds/$name" ]; then
    cp "$source_dir/fuzz/seeds/$name"/* "$corpus/"
  fi
  echo "== $name: $seconds s"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout="$(input_timeout "$name")" \
      -artifact_prefix="$work/$name/artifacts/" -print_final_stats=1 "$corpus" \
      > "$work/$name/log" 2>&1; then
    failed=1
    echo "== $name FAILED; log and input in $work/$name" >&2
    tail -n 40 "$work/$name/log" >&2
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$name/log" | tail -n 2 || true
  fi
done

if [ "$found" -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 2
fi
if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
  echo "all fuzz targets ran clean"
fi
exit "$failed"
