#!/usr/bin/env bash
# Times the phases of a CI run, so every log shows where the time went.
#
#   phase-times.sh mark NAME   the phase NAME starts now (and the one before
#                              it ends)
#   phase-times.sh report      ends the current phase and prints each
#                              phase's time and the total
#
# The marks go to the file $NPOVEQ_PHASE_LOG, so the scripts of one run
# (.ci/run, then scripts/test.sh) add to one table. Without that variable
# it does nothing.
set -euo pipefail

log=${NPOVEQ_PHASE_LOG:-}
if [[ -z $log ]]; then exit 0; fi

now() { date +%s.%N; }

case ${1:-} in
  mark)
    name=${2:?phase-times.sh mark needs a phase name}
    printf '%s\t%s\n' "$(now)" "$name" >>"$log"
    echo "=== $name ($(uptime | sed 's/.*load average: /load /'))"
    ;;
  report)
    [[ -s $log ]] || exit 0
    printf '%s\t-\n' "$(now)" >>"$log"
    echo "=== phase times (load now: $(uptime | sed 's/.*load average: //'), $(nproc) cores)"
    awk -F'\t' '
      function show(name, seconds) {
        printf "  %-16s %4dm%02ds  %7.1f s\n", name, int(seconds / 60), int(seconds) % 60, seconds
      }
      NR > 1 && previous != "-" { show(previous, $1 - start); total += $1 - start }
      { start = $1; previous = $2 }
      END { show("total", total) }' "$log"
    ;;
  *)
    echo "usage: phase-times.sh mark NAME | report" >&2
    exit 2
    ;;
esac
