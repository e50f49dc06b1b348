# Shared by the installation and package tests (sourced): a work folder of the test's own, a
# user of its own inside it (home, configuration, data, runtime and temporary folders), and
# the checks.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/kest-$(basename "$0" .sh).XXXXXX")
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Run from a folder that is not the build folder.
cd "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# expect_equal WHAT ACTUAL EXPECTED
expect_equal() {
  [[ $2 == "$3" ]] || fail "$1: got
$2
expected
$3"
}

# The window program's picture as it opens, in the language of LC_ALL=$2: saved as $3.
window_picture() {
  LC_ALL=$2 QT_QPA_PLATFORM=offscreen "$1" --screenshot "$3" 2>>"$work/window.log" ||
    fail "$1 --screenshot ($2) ended with $?: $(cat "$work/window.log")"
  [[ -s $3 ]] || fail "$1 wrote no picture"
}

# The window program at $1 shows the German table (so it found its Language/ folder) and the
# same window as the build's own program $2 (so it has its pictures).
expect_window_finds_its_files() {
  window_picture "$1" de_DE.UTF-8 "$work/installed-de.png"
  window_picture "$1" en_US.UTF-8 "$work/installed-en.png"
  window_picture "$2" de_DE.UTF-8 "$work/built-de.png"
  cmp -s "$work/installed-de.png" "$work/built-de.png" ||
    fail "$1 shows another window than the build's program"
  ! cmp -s "$work/installed-de.png" "$work/installed-en.png" ||
    fail "$1 shows English for German: it did not find Language/de.xml"
}

# The desktop's files under the prefix $1 pass the checks the desktop's own tools make: the
# menu entry, the software centres' metainfo, and the manual pages (man finds them by name,
# and groff warns of nothing in them; their NAME lines are what lexgrog indexes).
expect_desktop_files_valid() {
  local share=$1/share page
  desktop-file-validate "$share/applications/kest-update-utility.desktop" ||
    fail "desktop-file-validate"
  appstreamcli validate --no-net --pedantic "$share/metainfo/kest-update-utility.metainfo.xml" \
    >"$work/appstream.txt" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.txt")"
  for page in kest kest-update-utility; do
    MANWIDTH=80 man --warnings -M "$share/man" "$page" >"$work/$page.txt" 2>"$work/man.txt" ||
      fail "man $page: $(cat "$work/man.txt")"
    [[ ! -s $work/man.txt ]] || fail "man --warnings $page: $(cat "$work/man.txt")"
    lexgrog "$share/man/man1/$page.1.gz" | grep -q ": \"$page - " ||
      fail "lexgrog $page: $(lexgrog "$share/man/man1/$page.1.gz")"
  done
  grep -q '^ *kest --card FOLDER .* update ' "$work/kest.txt" || fail "man kest: no update"
}
