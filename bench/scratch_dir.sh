# A scratch folder for a benchmark script, made current: the processes the script starts (it
# adds their ids to `pids`) are ended and the folder removed when the script exits, however it
# exits. KEEP=1 in the environment keeps the folder for a look afterwards. Source it.

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  exec 3>&- 2>/dev/null || true
  [ -n "${KEEP:-}" ] && { echo "kept $work" >&2; return; }
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
