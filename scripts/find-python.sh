# Sourced by the scripts that run Python, and run by the tests' CMake, so
# that all of them look for a Python by one rule. `find_python [MODULE...]`
# sets `python` to a Python of at least 3.11 (the stand-in agent reads TOML
# with tomllib, new in 3.11) that imports every MODULE named (the tests'
# CMake names jsonschema, which the schema tests need and the demo does
# not): in each directory of PATH in turn, python3 when it is fit, else the
# first fit one of python3.14, python3.13, python3.12 and python3.11
# (tests/docs/test_documents.py holds the README's words to this rule).
# A Mac's python3 is often the system's 3.9. With none, it says what to
# install and returns 1.
find_python() {
  local imports=sys module dir name candidate check
  for module in "$@"; do imports+=", $module"; done
  check="import $imports; sys.exit(0 if sys.version_info >= (3, 11) else 1)"
  local IFS=:
  for dir in $PATH; do
    for name in python3 python3.14 python3.13 python3.12 python3.11; do
      candidate=${dir:-.}/$name
      [[ -f $candidate && -x $candidate ]] || continue
      if "$candidate" -c "$check" 2>/dev/null; then
        python=$candidate
        return 0
      fi
    done
  done
  if (($#)); then
    echo "no Python of at least 3.11 that imports ${imports#sys, } on PATH (python3, or python3.14 to python3.11);" \
      "bash scripts/install-deps.sh test installs one (on a Mac: brew install python@3.12)" >&2
  else
    echo "no Python of at least 3.11 on PATH (python3, or python3.14 to python3.11);" \
      "bash scripts/install-deps.sh demo installs one (on a Mac: brew install python@3.12)" >&2
  fi
  return 1
}
