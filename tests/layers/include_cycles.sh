#!/usr/bin/env bash
# Fails when the files of one folder include each other round a loop. A
# source file and its own header are one node: x.cpp including x.h is no
# edge, and whatever either includes is the node's.
#
#   include_cycles.sh SOURCE_DIR FOLDER
set -euo pipefail
root=$1 folder=$2
cd "$root/$folder"
edges=$(for f in *.h *.cpp; do
    [ -e "$f" ] || continue
    node=${f%.*}
    # Each node stands once beside itself, so that one with no edges counts.
    echo "$node $node"
    sed -n "s|^#include \"$folder/\([^\"]*\)\.h\".*|\1|p" "$f" | while read -r to; do
        [ "$to" = "$node" ] || echo "$node $to"
    done
done)
if ! out=$(tsort <<<"$edges" 2>&1 >/dev/null) || [ -n "$out" ]; then
    echo "$folder/: files include each other round a loop:" >&2
    echo "$out" | sed -n 's/^tsort: //p' >&2
    exit 1
fi
echo "$folder/: no loop among $(ls *.h *.cpp 2>/dev/null | sed 's/\.[^.]*$//' | sort -u | wc -l) files"
