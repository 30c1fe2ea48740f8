#!/bin/sh
# Draws bench/inverse_times.png from the expansion benchmark's own output:
# the time of matinv's inverse against n, on one processor and on all,
# beside the n! dependent additions of its matrix's chain, measured in the
# same run, the inverse by the exact path up to n = 50, and that of
# tridiagonal matrices of decimals by the walk over their non-zero terms up
# to n = 40. Needs gnuplot (Debian's gnuplot-nox). Takes about two minutes.
#   bench/plot_inverse_times.sh [build directory]
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/expansion_bench" --benchmark_filter='BM_FastInverse/n:[0-9]+/wide:0/' --benchmark_format=csv \
  > "$work/runs.csv" 2> /dev/null
"$build/expansion_bench" --benchmark_filter='BM_ExactInverse' --benchmark_format=csv > "$work/exact.csv" 2> /dev/null
"$build/expansion_bench" --benchmark_filter='BM_TridiagonalInverse' --benchmark_format=csv \
  > "$work/tridiagonal.csv" 2> /dev/null

# One line a size: n, then milliseconds on one processor, on all, and of
# the chain.
awk -F, '
  NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
  {
    split($1, part, "[/:]")
    n = part[3]; one = part[7]
    time[n, one] = $column["real_time"]
    chain[n] = $column["\"chain_ms\""]
    sizes[n] = 1
  }
  END { for (n in sizes) print n, time[n, 1], time[n, 0], chain[n] }
' "$work/runs.csv" | sort -n > "$work/times.dat"
# And n, milliseconds, for the exact path and for the tridiagonal ones.
for path in exact tridiagonal; do
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
    { gsub(/"/, "", $1); split($1, part, "[/:]"); print part[3], $column["real_time"] }
  ' "$work/$path.csv" | sort -n > "$work/$path.dat"
done

gnuplot <<PLOT
set terminal pngcairo size 720,440 font "sans,10"
set output "$here/inverse_times.png"
set title "matinv: the inverse against the size of the matrix (in process)"
set xlabel "n (n x n of two-decimal entries, dense or tridiagonal; exact path: bidiagonal of small integers)"
set ylabel "milliseconds"
set logscale y
set yrange [0.0001:100000]
set format y "%g"
set key top right
set grid ytics
set xtics 4
set xrange [6:50]
plot "$work/times.dat" using 1:2 with linespoints title "inverse, one processor", \
     "" using 1:3 with linespoints title "inverse, all processors", \
     "" using 1:4 with linespoints dashtype 2 title "n! dependent additions (one chain)", \
     "$work/exact.dat" using 1:2 with linespoints title "inverse by the exact path", \
     "$work/tridiagonal.dat" using 1:2 with linespoints title "tridiagonal, all processors (non-zero terms)"
PLOT
cat "$work/times.dat" "$work/exact.dat" "$work/tridiagonal.dat"
