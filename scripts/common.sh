# Shared by the scripts: project root, parallelism, one configure+build step.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

# configure_tree <dir> [cmake args...]
configure_tree() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null
}

# build_tree <dir> [cmake args...]
build_tree() {
  configure_tree "$@"
  cmake --build "$ROOT/$1" -j "$JOBS"
}
