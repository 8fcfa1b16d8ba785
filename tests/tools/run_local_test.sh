#!/bin/bash
# tools/run-local.sh says how the door ended, with its status: run in a copy
# of its folder where the set-up and the build are stand-ins and the door
# ends with 42.
set -euo pipefail
source=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tools" "$root/build" "$root/bin"
cp "$source/tools/run-local.sh" "$root/tools/"
printf '#!/bin/bash\nexit 0\n' > "$root/tools/install-deps.sh"
printf '#!/bin/bash\nexit 0\n' > "$root/bin/cmake"
printf '#!/bin/bash\necho "the door with $*"\nexit 42\n' > "$root/build/quellix"
chmod +x "$root/bin/cmake" "$root/build/quellix"
status=0
said=$(PATH=$root/bin:$PATH bash "$root/tools/run-local.sh" 2>&1) || status=$?
[[ $status -eq 42 ]] || { echo "run-local.sh ended with $status, not the door's 42: $said"; exit 1; }
grep -qx 'the door with examples/local.cfg LOCAL' <<<"$said" || { echo "the door was not started: $said"; exit 1; }
[[ $(tail -n 1 <<<"$said") == "Quellix ended with status 42" ]] || { echo "no closing line: $said"; exit 1; }
echo "run-local.sh says the door's status"
