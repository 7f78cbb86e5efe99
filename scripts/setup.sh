#!/usr/bin/env bash
# Installs what Tokfen needs on Debian 12 and builds it into .venv.
# Safe to run again: it installs only what is missing and rebuilds incrementally.
# Extra Debian packages to install can be named as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages: a C++ compiler, the Python headers, {fmt}, zlib, utf8proc,
# PCRE2, CLI11, nlohmann/json, pkg-config and GoogleTest.
system_packages=(g++ python3-dev libfmt-dev zlib1g-dev libutf8proc-dev libpcre2-dev libcli11-dev nlohmann-json3-dev pkg-config libgtest-dev "$@")
missing=()
for package in "${system_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${missing[@]}" >/dev/null ||
      { apt-get update -q >/dev/null && apt-get install -y -q "${missing[@]}" >/dev/null; }
  else
    echo "Tokfen needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Install them as root with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

python=${PYTHON:-python3}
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
# The extras to install with the module (TOKFEN_EXTRAS; the test command adds dask).
pip_install -e ".[${TOKFEN_EXTRAS:-test}]"
