# shellcheck shell=bash
# What the timing scripts of bench/ share; sourced, with $tmp set.

# stats TOOL : the median, lowest and highest of the microsecond figures
# in $tmp/TOOL.us, one a line.
stats() {
    sort -n "${tmp:?}/$1.us" | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1], v[NR]
    }'
}
