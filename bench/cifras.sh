# What the shell benchmarks print the same way as the Node ones (cifras.mjs): a progress line as
# each step starts, timed from the start of the whole run (BENCH_INICIO, in ms, set by run.sh) or
# of the script itself.
BENCH_INICIO=${BENCH_INICIO:-$(date +%s%3N)}

progreso() {
  local s=$((($(date +%s%3N) - BENCH_INICIO) / 1000))
  printf '  [%02d:%02d] %s\n' $((s / 60)) $((s % 60)) "$*"
}

# The verdict of a goal, as the Node scripts print it (VEREDICTO): MET when the test given holds.
#   echo "goal: ...: $(veredicto [ "$a" = "$b" ])"
veredicto() {
  if "$@"; then echo MET; else echo "NOT MET"; fi
}
