# Sourced by the scripts that run Python. find_python sets `python` to a
# Python of at least 3.11 (the stand-in agent reads TOML with tomllib, new
# in 3.11): in each directory of PATH in turn, python3 when it is new
# enough, else python3.14 to python3.11. (The tests' CMake looks the same
# way, but only up to python3.13 and only for one that also has
# jsonschema, which the schema tests need and the demo does not.)
# A Mac's python3 is often the system's 3.9. With none, it says what to
# install and returns 1.
find_python() {
  local dir name candidate IFS=:
  for dir in $PATH; do
    for name in python3 python3.14 python3.13 python3.12 python3.11; do
      candidate=${dir:-.}/$name
      [[ -f $candidate && -x $candidate ]] || continue
      if "$candidate" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 11) else 1)' 2>/dev/null; then
        python=$candidate
        return 0
      fi
    done
  done
  echo "no Python of at least 3.11 on PATH (python3, or python3.11 to python3.14);" \
    "bash scripts/install-deps.sh demo installs one (on a Mac: brew install python@3.12)" >&2
  return 1
}
