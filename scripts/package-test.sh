#!/usr/bin/env bash
# Checks what a user installs: the man page passes both man page checkers, the install rules put
# exactly the program and its documents in place, and the Debian package built by CPack carries
# them with the right dependencies. In CI, or as root, it also installs the package with dpkg and
# runs the installed program: the version, and the README's worked example with its output.
# Usage: scripts/package-test.sh [BUILD_DIR]   (default build; scripts/build.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "package-test: FAIL: $*" >&2
  failures=$((failures + 1))
}

check_man_page() {
  local report
  report=$(groff -man -ww -z docs/twinspot.1 2>&1) || fail "groff rejects the man page"
  [ -z "$report" ] || fail "groff warns about the man page: $report"
  report=$(mandoc -T lint docs/twinspot.1 2>&1) || fail "mandoc rejects the man page: $report"
  [ -z "$report" ] || fail "mandoc warns about the man page: $report"
}

# The files a package or an install holds, one a line, without directories.
expected_files() {
  printf '%s\n' bin/twinspot share/doc/twinspot/LICENSE share/doc/twinspot/README.md \
    share/man/man1/twinspot.1
}

check_install_rules() {
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  local found
  found=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
  [ "$found" = "$(expected_files)" ] || fail "install put in place: $found"
  [ -x "$work/prefix/bin/twinspot" ] || fail "the installed program is not executable"
}

build_package() {
  rm -f "$build"/twinspot_*.deb
  (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    return 1
  }
  local debs=("$build"/twinspot_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || {
    fail "cpack made no single twinspot package"
    return 1
  }
  deb=${debs[0]}
}

check_package() {
  local found
  found=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | sort)
  [ "$found" = "$(expected_files)" ] || fail "the package holds: $found"
  [ "$(dpkg-deb -f "$deb" Package)" = twinspot ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section is not utils"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6 (>=' <<<"$depends" || fail "dependencies not computed: '$depends'"
  # The sound library is a dependency exactly when the program was linked with it.
  if readelf -d "$build/twinspot" | grep -q 'NEEDED.*libasound'; then
    grep -q libasound2 <<<"$depends" || fail "ALSA is linked in but not a dependency"
  else
    ! grep -q libasound <<<"$depends" || fail "ALSA is a dependency but not linked in"
  fi
}

# The fenced block that follows the README's marker line: the example's output as shown there.
readme_listing() {
  awk '/^<!-- sample listing -->$/ { marked = 1; next }
       marked && /^```/ { if (inside) exit; inside = 1; next }
       inside { print }' README.md
}

# What a UTF-8 terminal shows of a redirected full listing: each line as a terminal leaves it
# (carriage return to the first column, backspace one column back, every other byte written over
# what stands there), trailing blanks and trailing empty lines dropped, code page 437 as UTF-8.
as_terminal_shows() {
  LC_ALL=C awk '
    {
      line = ""; column = 0
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == "\r") { column = 0; continue }
        if (c == "\b") { if (column > 0) column--; continue }
        while (length(line) < column) line = line " "
        line = substr(line, 1, column) c substr(line, column + 2)
        column++
      }
      sub(/ +$/, "", line)
      if (line == "") { blanks++; next }
      for (; blanks > 0; blanks--) print ""
      print line
    }' | iconv -f CP437 -t UTF-8
}

# The README's one-line /N pipeline ("    $ COMMAND") and the lines it shows after it.
readme_pipeline() {
  sed -n 's/^    \$ \(twinspot .* \/N | .*\)$/\1/p' README.md | head -n 1
}
readme_pipeline_output() {
  awk '/^    \$ twinspot .* \/N \| / { inside = 1; next }
       inside && !/^    / { exit }
       inside { print substr($0, 5) }' README.md
}

check_installed_program() {
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg -i failed"
    return
  }
  local out
  out=$(/usr/bin/twinspot --version) || fail "twinspot --version exited with $?"
  [ "$out" = "twinspot $version" ] || fail "twinspot --version printed '$out'"
  # Slimmed images tell dpkg to leave manual pages out; there is then nothing to read.
  if grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "package-test: dpkg is set to leave out manual pages here: man twinspot not checked" >&2
  else
    [ "$(man -w twinspot)" = /usr/share/man/man1/twinspot.1 ] || fail "man -w twinspot"
    man twinspot 2>/dev/null | grep -q 'EXIT STATUS' || fail "man twinspot shows no page"
  fi

  if [ -f samples/sample.img ]; then
    /usr/bin/twinspot --mount A=samples/sample.img 'A:\' /S >"$work/sample.out" ||
      fail "the sample listing exited with $?"
    diff <(readme_listing) <(as_terminal_shows <"$work/sample.out") ||
      fail "the README's sample listing differs from what the installed program prints"
    local pipeline
    pipeline=$(readme_pipeline)
    [ -n "$pipeline" ] || fail "the README shows no /N pipeline"
    diff <(readme_pipeline_output) <(PATH=/usr/bin:/bin bash -c "set -o pipefail; $pipeline") ||
      fail "the README's /N pipeline prints other lines than it shows"
    local size
    size=$(sed -n 's/.*the same run gives \([0-9]*\) bytes.*/\1/p' README.md)
    [ "$size" = "$(wc -c <"$work/sample.out")" ] ||
      fail "the README gives the redirected sample listing as '$size' bytes"
  else
    mkdir -p "$work/tree/GAMES"
    : >"$work/tree/GAMES/FOO.COM"
    : >"$work/tree/GAMES/FOO.EXE"
    out=$(cd "$work/tree" && /usr/bin/twinspot /S /N | tr -d '\r') ||
      fail "the listing exited with $?"
    grep -qx 'GAMES\\FOO.COM' <<<"$out" && grep -qx 'GAMES\\FOO.EXE' <<<"$out" ||
      fail "the installed program did not list GAMES\\FOO.COM and GAMES\\FOO.EXE: $out"
  fi
}

# Runs one group of checks; a group passes when none of its checks failed.
passed=0
failed=0
run_group() {
  local before=$failures
  "$@" || true
  if [ "$failures" -eq "$before" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || {
  echo "package-test: no configured build in $build" >&2
  exit 1
}
run_group check_man_page
run_group check_install_rules
deb=""
run_group build_package
if [ -n "$deb" ]; then
  run_group check_package
  if [ "${CI:-}" = true ] || [ "$(id -u)" -eq 0 ]; then
    run_group check_installed_program
  else
    echo "package-test: not root and not CI: the package is built but not installed" >&2
  fi
fi
echo "package-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
