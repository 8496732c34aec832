#!/bin/sh
# What a user would type instead: every COM/EXE pair below DIR, with sizes and dates, from a
# find walk, a sort and two awk passes. Names are paired ignoring case, as DOS pairs them.
#   bench/find_pairs.sh DIR
export LC_ALL=C
tab=$(printf '\t')
find "$1" -type f \( -iname '*.com' -o -iname '*.exe' \) -printf '%h/%f\t%s\t%TD %TH:%TM\n' |
  awk -F'\t' '{ n = length($1)
                print tolower(substr($1, 1, n - 4)) "\t" tolower(substr($1, n - 2)) "\t" $0 }' |
  sort -t "$tab" -k1,1 -k2,2 |
  awk -F'\t' '$1 == key && $2 == "exe" && kind == "com" { print line; print $3 "  " $4 "  " $5 }
              { key = $1; kind = $2; line = $3 "  " $4 "  " $5 }'
