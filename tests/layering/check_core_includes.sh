#!/usr/bin/env bash
# qk5core must stay free of Qt, X11, libudev and FUSE. The build gives it no
# Qt include path, but X11 and libudev headers sit in /usr/include, so check
# the sources of the core folders for such includes as well.
set -euo pipefail
src="$1"
hits=$(grep -nE '^\s*#\s*include\s*[<"](Q[A-Za-z]*|Qt[A-Za-z]*/|X11/|libudev|fuse|linux/hidraw|xcb/)' \
         "$src"/settings/* "$src"/macro/* "$src"/device/* "$src"/ui/* 2>/dev/null |
       grep -vE '_(dlg|widget|menu|qt)\.(cpp|h):' || true)
if [ -n "$hits" ]; then
  echo "core files include platform headers:"
  echo "$hits"
  exit 1
fi
echo "core includes only the standard library"
