#!/usr/bin/env bash
# Checks the release artifacts that scripts/release.sh made (the sdist, and the
# manylinux wheel built from it, so one build proves both), each check in a
# fresh virtual environment and from a scratch directory with no source tree
# around:
#   - auditwheel gives the wheel a manylinux tag; the wheel and the sdist
#     carry the LICENSE;
#   - tests/packaging/smoke.py passes with the system's PCRE2, utf8proc, zlib,
#     libmd and {fmt} hidden (empty files bind-mounted over them in a mount
#     namespace of its own), so the wheel needs nothing of theirs;
#   - tests/packaging/hf_export_check.py passes under the newest tokenizers
#     0.2x and the newest 1.x: exported tokenizer.json files load in both
#     and give Tokfen's ids.
# Usage: scripts/check_packages.sh DIST_DIRECTORY (default dist). Needs
# scripts/setup.sh and scripts/release.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=$(realpath "${1:-dist}")
python=$root/.venv/bin/python
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
wheels=("$dist"/tokfen-*.whl)
sdists=("$dist"/tokfen-*.tar.gz)
wheel=${wheels[0]}
sdist=${sdists[0]}

quietly() {  # runs a command, showing its output only when it fails
  local log
  log=$(mktemp -p "$scratch")
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

echo "checking $(basename "$wheel") and $(basename "$sdist")"
shown=$("$python" -m auditwheel show "$wheel")
tag=$(grep -o 'manylinux_2_[0-9]*_x86_64' <<<"$shown" | head -n 1)
if [[ -z $tag ]]; then
  echo "$shown" >&2
  echo "auditwheel gives the wheel no manylinux tag" >&2
  exit 1
fi
[[ $(basename "$wheel") == *"$tag"* ]] || { echo "the wheel is not tagged $tag" >&2; exit 1; }
echo "auditwheel: the wheel is consistent with $tag"
# The listings are taken whole first: grep -q stops reading at its match.
wheel_files=$("$python" -m zipfile -l "$wheel")
sdist_files=$(tar -tzf "$sdist")
grep -q 'dist-info/licenses/LICENSE ' <<<"$wheel_files" || { echo "the wheel has no LICENSE" >&2; exit 1; }
grep -q '^tokfen-[^/]*/LICENSE$' <<<"$sdist_files" || { echo "the sdist has no LICENSE" >&2; exit 1; }

fresh_environment() {  # directory, then what pip installs into it
  local venv=$1
  shift
  "$python" -m venv "$venv"
  quietly "$venv/bin/python" -m pip install --disable-pip-version-check "$@"
}

# The libraries the wheel must not need: the files behind their sonames.
# PCRE2 comes last: mount itself needs it (through libselinux).
hidden=()
for soname in libutf8proc.so.2 libz.so.1 libfmt.so.9 libmd.so.0 libpcre2-8.so.0; do
  for directory in /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu; do
    if [[ -e $directory/$soname ]]; then
      library=$(realpath "$directory/$soname")
      [[ " ${hidden[*]} " == *" $library "* ]] || hidden+=("$library")
    fi
  done
done
: >"$scratch/empty"

smoke() {
  fresh_environment "$scratch/venv-smoke" "$wheel"
  # Inside the namespace even the system's own tools that use these
  # libraries fail; only the environment's Python and tokfen run there.
  # shellcheck disable=SC2016
  (cd "$scratch" && unshare --mount bash -c '
    set -euo pipefail
    empty=$1 python=$2 smoke=$3
    shift 3
    for library; do mount --bind "$empty" "$library"; done
    "$python" "$smoke"' hide "$scratch/empty" "$scratch/venv-smoke/bin/python" \
    "$root/tests/packaging/smoke.py" "${hidden[@]}")
  echo "smoke test passed with $(printf '%s ' "${hidden[@]##*/}")hidden"
}

hf_export() {  # a name, then the tokenizers requirement
  fresh_environment "$scratch/venv-$1" "$wheel" "$2"
  (cd "$scratch" && "$scratch/venv-$1/bin/python" "$root/tests/packaging/hf_export_check.py")
}

# The three environments are made at once: pip waits mostly on the network.
smoke >"$scratch/smoke.log" 2>&1 &
smoke_job=$!
hf_export tokenizers-0 'tokenizers>=0.20,<1' >"$scratch/tokenizers-0.log" 2>&1 &
old_job=$!
hf_export tokenizers-1 'tokenizers>=1,<2' >"$scratch/tokenizers-1.log" 2>&1 &
new_job=$!
status=0
for job in "smoke $smoke_job" "tokenizers-0 $old_job" "tokenizers-1 $new_job"; do
  read -r name pid <<<"$job"
  wait "$pid" || status=1
  cat "$scratch/$name.log"
done
exit $status
