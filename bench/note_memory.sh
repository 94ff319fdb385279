#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Resident memory per shown note, on a fresh virtual desktop (see note_memory.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
exec "$here/../scripts/virtual-desktop" run -- python3 "$here/note_memory.py" "$build"
