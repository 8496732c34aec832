#!/usr/bin/env bash
# Checks what a user installs: the man page passes both man page checkers and carries the
# version, the install rules put exactly the program and its documents in place and the README's
# line takes them away again, the installed README names no file that is not installed, the
# README's /N pipeline keeps names beyond ASCII, and the Debian package that dpkg-buildpackage
# makes of a copy of the tree carries them with the right dependencies, passes lintian with no
# error or warning and holds a hardened program. In CI, or as root, it also installs the package
# with the README's line and runs the installed program (the version, and the README's worked
# example with its output), then removes it unless one was installed before.
# The package is built with DEB_BUILD_OPTIONS=nocheck unless that variable is set: the suite
# has just run on the same tree. Its maintainer is DEBFULLNAME and DEBEMAIL, or a test name.
# Usage: scripts/package-test.sh [BUILD_DIR]   (default build; scripts/build.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
installed_by_us=""
cleanup() {
  # A package this run installed goes again, whatever failed in between.
  if [ -n "$installed_by_us" ]; then
    dpkg --purge twinspot >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
  echo "package-test: FAIL: $*" >&2
  failures=$((failures + 1))
}

check_man_page() {
  local report footer
  footer=$(sed -n 's/^\.TH TWINSPOT 1 [0-9-]* "twinspot \([^"]*\)" .*/\1/p' docs/twinspot.1)
  [ "$footer" = "$version" ] || fail "the man page's footer gives version '$footer', not $version"
  report=$(groff -man -ww -z docs/twinspot.1 2>&1) || fail "groff rejects the man page"
  [ -z "$report" ] || fail "groff warns about the man page: $report"
  report=$(mandoc -T lint docs/twinspot.1 2>&1) || fail "mandoc rejects the man page: $report"
  [ -z "$report" ] || fail "mandoc warns about the man page: $report"
}

# The files a package or an install holds, one a line, without directories.
expected_files() {
  printf '%s\n' bin/twinspot share/doc/twinspot/README.md share/doc/twinspot/changelog.gz \
    share/doc/twinspot/copyright share/doc/twinspot/examples/sample.img \
    share/man/man1/twinspot.1.gz
}

# The README's indented command line that begins with `start`, without its comment.
readme_command() {
  grep -E "^    $1" README.md | head -n 1 | sed 's/ *#.*//; s/^    //'
}

# Installs below a home of our own with the README's line, then takes it away with its other.
check_install_rules() {
  local home=$work/home install remove found
  install=$(readme_command 'cmake --install build --prefix ~/.local')
  remove=$(readme_command 'rm -r ~/.local/')
  [ -n "$install" ] && [ -n "$remove" ] || {
    fail "the README shows no ~/.local install and removal lines"
    return
  }
  mkdir -p "$home"
  HOME=$home bash -c "${install/ build / $(printf %q "$build") }" >/dev/null ||
    fail "the README's install line failed"
  found=$(cd "$home/.local" && find . -type f | sed 's|^\./||' | sort)
  [ "$found" = "$(expected_files)" ] || fail "install put in place: $found"
  [ -x "$home/.local/bin/twinspot" ] || fail "the installed program is not executable"
  check_installed_readme "$home/.local"
  HOME=$home bash -c "$remove" || fail "the README's removal line failed"
  found=$(cd "$home" && find . -type f)
  [ -z "$found" ] || fail "the README's removal line left: $found"
}

# The installed README names none of the source tree's files, and the installed files it names
# are there: the sample image below the install prefix, and the copyright file beside it.
check_installed_readme() {
  local prefix=$1 readme=$1/share/doc/twinspot/README.md text found
  # The package's helpers compress it; an install under a prefix leaves it as it is.
  if [ -f "$readme.gz" ]; then
    text=$(gzip -dc "$readme.gz")
  else
    text=$(cat "$readme")
  fi
  found=$(grep -nE '(^|[^[:alnum:]_./-])(scripts|samples|docs|build|tests|fuzz|bench)/|LICENSE' \
    <<<"$text") && fail "the installed README names source files: $found"
  grep -q "A=$prefix/share/doc/twinspot/examples/sample.img 'A:" <<<"$text" ||
    fail "the installed README does not mount the installed sample image"
  grep -q 'see `copyright` beside this guide' <<<"$text" ||
    fail "the installed README does not point to its copyright file"
  ! grep -qE '^<!-- (source tree|end source tree|installed)' <<<"$text" ||
    fail "the installed README keeps its source markers"
}

# The copyright file debhelper installs holds the licence as LICENSE states it.
check_copyright() {
  local licence stated
  licence=$(sed '1,/^Copyright/d' LICENSE | sed '/./,$!d')
  stated=$(sed -n '/^License: Expat$/,$p' debian/copyright | sed '1d; s/^ //; s/^\.$//')
  [ "$licence" = "$stated" ] || fail "debian/copyright's licence is not the text of LICENSE"
}

# debian/maintainer makes "NAME <ADDRESS>" of DEBFULLNAME and DEBEMAIL, takes them as data, and
# refuses what a control field cannot carry. Each case: DEBFULLNAME, DEBEMAIL, what it prints
# ("!" for a refusal).
check_maintainer_script() {
  local name email expected got
  while IFS='|' read -r name email expected; do
    got=$(env -u DEBFULLNAME -u DEBEMAIL ${name:+DEBFULLNAME="$name"} ${email:+DEBEMAIL="$email"} \
      debian/maintainer 2>/dev/null) || got='!'
    [ "$got" = "$expected" ] ||
      fail "debian/maintainer with '$name' and '$email' gave '$got', not '$expected'"
  done <<'CASES'
||
Ann Example|ann@example.org|Ann Example <ann@example.org>
|Ann Example <ann@example.org>|Ann Example <ann@example.org>
José Ñúñez|jose@example.org|José Ñúñez <jose@example.org>
Ann $(id) `id` O'Brien|ann@example.org|Ann $(id) `id` O'Brien <ann@example.org>
|ann@example.org|!
Ann|ann@localhost|!
Ann|a$(id)@example.org|!
Ann|ann@@example.org|!
Ann <x>|ann@example.org|!
Ann, Bob|ann@example.org|!
"Ann"|ann@example.org|!
CASES
  # A line break in the name would add a field of its own.
  got=$(DEBFULLNAME=$'Ann\nDepends: evil' DEBEMAIL=ann@example.org debian/maintainer 2>/dev/null) &&
    fail "debian/maintainer took a name with a line break: $got"
}

# A copy of the tree as a fresh clone has it (the files git tracks, and new ones it does not
# ignore), built the Debian way. Its results land beside the copy, in the work folder.
build_package() {
  local source=$work/source/twinspot
  command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null || {
    fail "dpkg-buildpackage or dh is not installed (Debian packages dpkg-dev and debhelper)"
    return 1
  }
  mkdir -p "$source"
  git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$source"
  export DEBFULLNAME=${DEBFULLNAME:-TWINSPOT package test}
  export DEBEMAIL=${DEBEMAIL:-package-test@example.org}
  export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck}
  maintainer=$(debian/maintainer) || {
    fail "DEBFULLNAME and DEBEMAIL make no maintainer"
    return 1
  }
  # The upload record names the source's maintainer and the changelog's signer unless told.
  (cd "$source" && dpkg-buildpackage -us -uc -b -j"$(nproc)" --build-by="$maintainer" \
    --changed-by="$maintainer") >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2
    fail "dpkg-buildpackage failed"
    return 1
  }
  deb=$work/source/twinspot_${version}_$(dpkg --print-architecture).deb
  changes=${deb%.deb}.changes
  [ -f "$deb" ] || {
    fail "dpkg-buildpackage made no $(basename "$deb")"
    return 1
  }
}

# The files the package holds below /usr: the install's, with the guide compressed.
package_files() {
  expected_files | sed 's|^share/doc/twinspot/README.md$|&.gz|'
}

check_package() {
  local found
  found=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | sort)
  [ "$found" = "$(package_files | sort)" ] || fail "the package holds: $found"
  [ "$(dpkg-deb -f "$deb" Package)" = twinspot ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section is not utils"
  [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
    fail "the package's maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not '$maintainer'"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6 (>=' <<<"$depends" || fail "dependencies not computed: '$depends'"
  # The sound and FLAC libraries are loaded when needed, so they are recommended, not linked.
  local program=$work/unpacked/usr/bin/twinspot
  dpkg-deb -x "$deb" "$work/unpacked"
  ! readelf -d "$program" | grep -qE 'NEEDED.*(libasound|libFLAC)' ||
    fail "ALSA or libFLAC is linked in instead of loaded when needed"
  # The compression libraries are loaded when a stream needs one, so the package names them; the
  # C++ runtime is linked in.
  ! readelf -d "$program" | grep -qE 'NEEDED.*(libz\.|libbz2|liblzma|libzstd|libstdc|libgcc_s)' ||
    fail "a compression library or the C++ runtime is bound at start"
  local library
  for library in zlib1g libbz2-1.0 liblzma5 libzstd1; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "the package does not depend on $library"
  done
  local recommends
  recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -q libasound2 <<<"$recommends" && grep -q libflac <<<"$recommends" ||
    fail "the package does not recommend ALSA and libFLAC: '$recommends'"
  local changelog
  changelog=$(gzip -dc "$work/unpacked/usr/share/doc/twinspot/changelog.gz")
  [[ "$(head -n 1 <<<"$changelog")" == "twinspot ($version) "* ]] ||
    fail "the changelog's latest entry is not for $version: $(head -n 1 <<<"$changelog")"
  grep -q "^ -- $maintainer  " <<<"$changelog" ||
    fail "the installed changelog is not signed by $maintainer"
}

# lintian finds nothing to warn about in the package or in the record of its build; its
# informational tags are not shown.
check_lintian() {
  local report
  command -v lintian >/dev/null || {
    fail "lintian is not installed (Debian package lintian)"
    return
  }
  report=$(lintian --fail-on error,warning "$deb" "$changes" 2>&1) ||
    fail "lintian reports: $(grep -v '^running with root privileges' <<<"$report")"
}

# Debian's hardening, in the packaged program and in the build's. Control-flow protection is
# left out: Debian 12's C library start files carry no CET marking, so no program linked there
# has it.
check_hardening() {
  local program report
  command -v hardening-check >/dev/null || {
    fail "hardening-check is not installed (Debian package devscripts)"
    return
  }
  for program in "$work/unpacked/usr/bin/twinspot" "$build/twinspot"; do
    report=$(hardening-check --nocfprotection "$program" 2>&1) ||
      fail "hardening-check: $report"
  done
}

# The README's /N pipeline over names beyond ASCII, in a UTF-8 locale, where grep would take
# the raw code page 437 bytes for binary data and print none of the pairs.
check_pipeline_beyond_ascii() {
  local tree=$work/beyond pipeline expected
  mkdir -p "$tree"
  : >"$tree/ÉTÉ.COM"
  : >"$tree/ÉTÉ.EXE"
  pipeline=$(readme_pipeline)
  pipeline=${pipeline/A=samples\/sample.img/A=$(printf %q "$tree")}
  expected=$(printf 'A:\\ÉTÉ.COM\tA:\\ÉTÉ.EXE')
  [ "$(PATH="$(realpath "$build"):$PATH" LC_ALL=C.UTF-8 bash -c "set -o pipefail; $pipeline")" = \
    "$expected" ] || fail "the README's /N pipeline loses a pair named beyond ASCII"
}

# The run command, with the build in place, says nothing but what the program prints.
check_run_command() {
  local out err
  out=$(scripts/run.sh --version 2>"$work/run.err") || fail "scripts/run.sh --version exited with $?"
  err=$(cat "$work/run.err")
  [ "$out" = "twinspot $version" ] || fail "scripts/run.sh --version printed '$out'"
  [ -z "$err" ] || fail "scripts/run.sh wrote about an up-to-date build: $err"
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

# Installs the package with the README's line, so that the line is known to work for root.
install_package() {
  local install before
  install=$(readme_command '.*apt-get install \.\./twinspot_')
  [ -n "$install" ] || {
    fail "the README shows no line that installs the package"
    return 1
  }
  if [ -e /usr/bin/twinspot ] && ! dpkg -S /usr/bin/twinspot >/dev/null 2>&1; then
    echo "package-test: /usr/bin/twinspot belongs to no package: not replaced, not checked" >&2
    return 1
  fi
  before=$(dpkg-query -W -f='${Status} ${Version}' twinspot 2>/dev/null || true)
  [[ "$before" == "install ok installed "* ]] || installed_by_us=yes
  # apt would keep an installed package of the same version, so that one is replaced by dpkg.
  [ -n "$installed_by_us" ] || install="dpkg -i $(printf %q "$(realpath "$deb")")"
  (cd "$work/source/twinspot" && DEBIAN_FRONTEND=noninteractive bash -c "$install" </dev/null) \
    >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "installing the package failed: $install"
    return 1
  }
  if [ -n "$installed_by_us" ]; then
    echo "package-test: installed twinspot $version from $deb; it is removed again" >&2
  else
    echo "package-test: twinspot ${before##* } was installed before; replaced by $version," \
      "which stays installed" >&2
  fi
}

# Removes the package this run installed with the README's line, which must leave nothing.
remove_package() {
  [ -n "$installed_by_us" ] || return 0
  local remove
  remove=$(readme_command '.*dpkg -r twinspot')
  bash -c "$remove" >"$work/remove.log" 2>&1 || {
    cat "$work/remove.log" >&2
    fail "the README's removal line failed"
  }
  if dpkg-query -W -f='${Status}' twinspot 2>/dev/null | grep -q 'ok installed' ||
    [ -e /usr/bin/twinspot ]; then
    fail "the README's removal line left the package in place"
  else
    installed_by_us=""
    echo "package-test: removed twinspot $version" >&2
  fi
}

check_installed_program() {
  install_package || return
  local out
  out=$(/usr/bin/twinspot --version) || fail "twinspot --version exited with $?"
  [ "$out" = "twinspot $version" ] || fail "twinspot --version printed '$out'"
  # Slimmed images tell dpkg to leave manual pages out; there is then nothing to read.
  if grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    echo "package-test: dpkg is set to leave out manual pages here: man twinspot not checked" >&2
  else
    [ "$(man -w twinspot)" = /usr/share/man/man1/twinspot.1.gz ] || fail "man -w twinspot"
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
  check_installed_readme /usr
  remove_package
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
run_group check_copyright
run_group check_maintainer_script
if [ "$build" = build ]; then
  run_group check_run_command
fi
run_group check_pipeline_beyond_ascii
deb=""
run_group build_package
if [ -n "$deb" ] && [ -f "$deb" ]; then
  run_group check_package
  run_group check_lintian
  run_group check_hardening
  if [ "${CI:-}" = true ] || [ "$(id -u)" -eq 0 ]; then
    run_group check_installed_program
  else
    echo "package-test: not root and not CI: the package is built but not installed" >&2
  fi
fi
echo "package-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
