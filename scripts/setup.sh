#!/usr/bin/env bash
# Installs what Tokfen needs on Debian 12 and builds it into .venv.
# Safe to run again: it installs only what is missing and rebuilds incrementally.
# Extra Debian packages to install can be named as arguments.
#
#   TOKFEN_EXTRAS   the extras installed with the module (default: test; empty
#                   for none, as scripts/run.sh asks: then GoogleTest is not
#                   installed either)
#   TOKFEN_MODULE   "editable" (default) builds the module into .venv;
#                   "none" installs only the tools and the extras' packages
#                   (the test command installs the wheel it built instead)
#   TOKFEN_COMMAND  ON (default) builds the tokfen command with the module;
#                   OFF leaves it out (scripts/run.sh, which needs only the module)
set -euo pipefail
cd "$(dirname "$0")/.."
extras=${TOKFEN_EXTRAS-test}
module=${TOKFEN_MODULE:-editable}

# Debian packages: a C++ compiler, the Python headers, {fmt}, zlib, utf8proc,
# PCRE2, libmd, CLI11, nlohmann/json and pkg-config; GoogleTest for the C++ tests.
system_packages=(g++ python3-dev libfmt-dev zlib1g-dev libutf8proc-dev libpcre2-dev libmd-dev libcli11-dev nlohmann-json3-dev pkg-config)
[[ ,$extras, == *,test,* ]] && system_packages+=(libgtest-dev)
system_packages+=("$@")
missing=()
for package in "${system_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "== system packages: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${missing[@]}" >/dev/null ||
      { apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null; }
  else
    echo "Tokfen needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Install them as root with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
else
  echo "== system packages: all ${#system_packages[@]} installed"
fi

python=${PYTHON:-python3}
echo "== Python environment: .venv${extras:+, with the extras $extras}"
if [[ ! -x .venv/bin/python ]]; then
  "$python" -m venv .venv
fi

# pip's output is shown only when it fails.
pip_install() {
  local log
  log=$(mktemp)
  if ! .venv/bin/python -m pip install -q "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}
pip_install --upgrade pip
# cmake and ninja come from PyPI so every machine builds with the same tools.
pip_install cmake ninja

if [[ $module == none ]]; then
  # The extras' packages alone, as pyproject.toml lists them.
  if [[ -n $extras ]]; then
    mapfile -t requirements < <(.venv/bin/python scripts/extra_requirements.py "$extras")
    pip_install "${requirements[@]}"
  fi
  exit 0
fi

# The build's own output is kept in a log, shown whole only if it fails; its
# stages and ninja's [done/total] lines are shown as they come (pip -v
# indents them).
echo "== building the module (editable, into .venv)"
log=$(mktemp)
set +e
.venv/bin/python -m pip install -v -e ".${extras:+[$extras]}" \
  -C cmake.define.TOKFEN_BUILD_CLI="${TOKFEN_COMMAND:-ON}" 2>&1 | tee "$log" |
  sed -n -u -E 's/^ *(\*\*\* |\[[0-9]+\/[0-9]+\] )/\1/p'
status=${PIPESTATUS[0]}
set -e
if ((status)); then
  cat "$log" >&2
  rm -f "$log"
  echo "building the module failed (pip's whole output is above)" >&2
  exit 1
fi
rm -f "$log"
