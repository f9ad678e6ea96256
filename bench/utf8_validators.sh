#!/usr/bin/env bash
# Counts the instructions of each UTF-8 validator considered for the payload
# check (bench/utf8_validators.cc) on 1 MiB of ASCII, of Chinese text and of
# the two mixed, with callgrind; the cost of reading the file is subtracted.
# Installs libunistring's development package, which only this comparison
# uses. Usage: bash bench/utf8_validators.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" demo
[[ $(dpkg-query -W -f='${Status}' libunistring-dev 2>/dev/null) == *"install ok installed"* ]] ||
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libunistring-dev valgrind >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-utf8.XXXXXX")
trap 'rm -rf "$work"' EXIT
simdjson="$root/.cache/sources/simdjson/singleheader"
g++ -O2 -std=c++20 -w -I "$simdjson" -c "$simdjson/simdjson.cpp" -o "$work/simdjson.o"
g++ -O2 -std=c++20 -I "$simdjson" "$root/bench/utf8_validators.cc" "$work/simdjson.o" -o "$work/validators" \
  -static -lunistring -lutf8proc
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
size = 1048576
chinese = "请把这个函数改写成异步的，并补上单元测试；注意错误处理和日志，不要改动公开接口。"
mixed = "这是一个测试 with some English words, 以及中文标点。\n"
def fill(text):
    return (text * (size // len(text.encode()) + 1)).encode()[:size].decode(errors="ignore").encode()
open(f"{work}/ascii", "wb").write(b"p" * size)
open(f"{work}/chinese", "wb").write(fill(chinese))
open(f"{work}/mixed", "wb").write(fill(mixed))
PY
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$work/validators" "$1" "$work/$2" 2>&1 |
    grep -oE 'refs: +[0-9,]+' | grep -oE '[0-9,]+$' | tr -d ,
}
printf '%-10s %12s %12s %12s\n' validator ascii chinese mixed
for validator in utf8proc unistring simdjson; do
  row=()
  for file in ascii chinese mixed; do row+=($(($(count "$validator" "$file") - $(count none "$file")))); done
  printf '%-10s %12s %12s %12s\n' "$validator" "${row[@]}"
done
