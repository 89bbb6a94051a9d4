#!/bin/sh
# Fails when one of the given binaries loads Qt Widgets (ldd lists the whole tree of shared
# libraries it needs). Run by ctest on af-server and the platform libraries it may use.
status=0
for bin in "$@"; do
  deps=$(ldd "$bin") || { echo "ldd failed on $bin"; status=1; continue; }
  bad=$(echo "$deps" | grep -E 'libQt6Widgets\.so' || true)
  if [ -n "$bad" ]; then
    echo "$bin loads Qt Widgets:"; echo "$bad"; status=1
  else
    echo "$bin: no Widgets"
  fi
done
exit $status
