#!/usr/bin/env bash
# A user's installation, as scripts/install makes it from this build: the file list, the
# programs started through bin/ from outside the build folder (they find their languages and
# pictures), the desktop entry (the one the program writes when it registers itself), a
# program folder the user cannot write, and the uninstallation.
#
#   installation_test.sh SOURCE_DIR BUILD_DIR VERSION
source_dir=$1
build=$2
version=$3
source "$(dirname "$0")/test_helpers.sh"

prefix="$work/pre fix%"  # a blank and a '%': the desktop entry must quote and escape them
KEST_BUILD_DIR=$build "$source_dir/scripts/install" --prefix "$prefix" >"$work/install.log" ||
  fail "scripts/install: $(cat "$work/install.log")"
program=$prefix/lib/kest-update-utility

expect_equal "installed files" "$(cd "$prefix" && find . ! -type d | sort)" \
"./bin/kest
./bin/kest-update-utility
./lib/kest-update-utility/KEST update utility
./lib/kest-update-utility/Language/cn.xml
./lib/kest-update-utility/Language/de.xml
./lib/kest-update-utility/Language/en.xml
./lib/kest-update-utility/Language/jp.xml
./lib/kest-update-utility/Language/kr.xml
./lib/kest-update-utility/Language/ru.xml
./lib/kest-update-utility/kest
./lib/kest-update-utility/tolvoHelperUpdate
./share/applications/kest-update-utility.desktop
./share/bash-completion/completions/kest
./share/icons/hicolor/16x16/apps/kest-update-utility.png
./share/icons/hicolor/256x256/apps/kest-update-utility.png
./share/icons/hicolor/32x32/apps/kest-update-utility.png
./share/icons/hicolor/48x48/apps/kest-update-utility.png
./share/man/man1/kest-update-utility.1.gz
./share/man/man1/kest.1.gz
./share/metainfo/kest-update-utility.metainfo.xml
./share/zsh/site-functions/_kest"
expect_equal "kest link" "$(readlink "$prefix/bin/kest")" "../lib/kest-update-utility/kest"
expect_desktop_files_valid "$prefix"
# man finds the page through the PATH that holds bin/, as it does for ~/.local.
expect_equal "man -w kest" "$(PATH="$prefix/bin:$PATH" MANPATH= man -w kest)" \
  "$prefix/share/man/man1/kest.1.gz"

# The programs through their links, from here.
"$prefix/bin/kest" --help >"$work/help.txt" || fail "kest --help ended with $?"
grep -q '^usage: kest' "$work/help.txt" || fail "kest --help: $(cat "$work/help.txt")"
expect_equal "kest --version" "$("$prefix/bin/kest" --version)" "kest V$version"
expect_equal "window program --version" "$("$prefix/bin/kest-update-utility" --version)" \
  "KEST update utility V$version"
expect_window_finds_its_files "$prefix/bin/kest-update-utility" "$build/bin/KEST update utility"

# The installed menu entry and icons are the ones the program registers for itself.
QT_QPA_PLATFORM=offscreen "$prefix/bin/kest-update-utility" -Register ||
  fail "-Register ended with $?"
for file in applications/kest-update-utility.desktop \
            icons/hicolor/{16x16,32x32,48x48,256x256}/apps/kest-update-utility.png; do
  cmp -s "$prefix/share/$file" "$XDG_DATA_HOME/$file" ||
    fail "share/$file differs from the program's own registration"
done
grep -qxF 'Exec="'"$work"'/pre fix%%/lib/kest-update-utility/KEST update utility"' \
  "$prefix/share/applications/kest-update-utility.desktop" || fail "Exec line"

# A program folder the user cannot write (installed for every user): kest reads the user's
# option.ini in ~/.config/kest-update-utility. The login fails at the address it names.
mkdir -p "$XDG_CONFIG_HOME/kest-update-utility"
printf '[SERVER]\nhttp=http://127.0.0.1:8\n' >"$XDG_CONFIG_HOME/kest-update-utility/option.ini"
login_names_the_users_server() {
  if KEST_ACCOUNT=a KEST_PASSWORD=b "$prefix/bin/kest" login 2>"$work/login.txt"; then
    fail "kest login passed without a server"
  fi
  grep -q 'from http://127.0.0.1:8: ' "$work/login.txt" || fail "kest login: $(cat "$work/login.txt")"
}
if [[ $(id -u) != 0 ]]; then
  chmod a-w "$program"
  login_names_the_users_server
  chmod u+w "$program"
elif unshare --mount --propagation private true 2>/dev/null; then
  # Root writes anywhere: the folder is bound over itself read-only, for this one run.
  export -f login_names_the_users_server fail
  export prefix program work
  unshare --mount --propagation private bash -c '
    set -e
    mount --bind "$program" "$program"
    mount -o remount,bind,ro "$program"
    login_names_the_users_server'
else
  echo "skipped the read-only program folder: root here may not mount"
fi

KEST_BUILD_DIR=$build "$source_dir/scripts/install" --uninstall --prefix "$prefix" \
  >"$work/uninstall.log" || fail "scripts/install --uninstall: $(cat "$work/uninstall.log")"
expect_equal "left after uninstalling" "$(cd "$prefix" && find . ! -type d)" ""
echo "installed, started and uninstalled in $prefix"
