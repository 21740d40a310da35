#!/usr/bin/env bash
# Times the phases of a CI run, so every log shows where the time went.
#
#   phase-times.sh mark NAME   the phase NAME starts now (and the one before
#                              it ends)
#   phase-times.sh report      ends the current phase and prints each
#                              phase's wall time and the processor time its
#                              commands used
#
# The marks go to the file $NPOVEQ_PHASE_LOG, so the scripts of one run
# (.ci/run, then scripts/test.sh in the same process) add to one table.
# Processor time is the calling shell's finished children's, user plus
# system: on a machine shared with other work it says what the phase costs
# apart from the wait for a core. Without NPOVEQ_PHASE_LOG it does nothing.
set -euo pipefail

log=${NPOVEQ_PHASE_LOG:-}
if [[ -z $log ]]; then exit 0; fi

# Wall seconds, then the caller's children's processor seconds.
stamp() {
  local stat ticks
  stat=$(<"/proc/$PPID/stat")
  stat=${stat##*) }  # the fields after the command name, from the state on
  read -r -a fields <<<"$stat"
  ticks=$((fields[13] + fields[14]))  # cutime + cstime
  printf '%s\t%s' "$(date +%s.%N)" "$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')"
}

load() { sed 's/.*load average: //' < <(uptime); }

case ${1:-} in
  mark)
    name=${2:?phase-times.sh mark needs a phase name}
    printf '%s\t%s\n' "$(stamp)" "$name" >>"$log"
    echo "=== $name (load $(load))"
    ;;
  report)
    [[ -s $log ]] || exit 0
    printf '%s\t-\n' "$(stamp)" >>"$log"
    echo "=== phase times ($(nproc) cores, load now $(load))"
    printf '  %-16s %9s %10s\n' phase wall processor
    awk -F'\t' '
      function show(name, wall, cpu) {
        printf "  %-16s %3dm%02ds %7.1f min\n", name, int(wall / 60), int(wall) % 60, cpu / 60
      }
      NR > 1 && previous != "-" {
        show(previous, $1 - start, $2 - cpu)
        wall += $1 - start
        used += $2 - cpu
      }
      { start = $1; cpu = $2; previous = $3 }
      END { show("total", wall, used) }' "$log"
    ;;
  *)
    echo "usage: phase-times.sh mark NAME | report" >&2
    exit 2
    ;;
esac
