#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process start-up of Tackly against xpad (see startup.py); each run makes its own
# virtual desktop. Extra arguments go to startup.py (--counts 1,200 --runs 1 ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
shift || true
exec python3 "$here/startup.py" "$@" "$build"
