# What the benchmark scripts read of a running process from /proc. Source it.

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks (fields 14 and 15 of /proc/PID/stat, counted
# after the command name, which may hold blanks).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# The time it has run on a processor, in nanoseconds (the scheduler's own count, finer than the
# clock ticks for a process that wakes often and briefly).
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
# Bytes the process has read by system calls.
read_bytes() { awk '/^rchar:/ { print $2 }' "/proc/$1/io"; }
# Its peak and present resident memory, in kB.
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Clock ticks over seconds, as percent of one core.
percent() { awk -v t="$1" -v hz="$ticks" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
