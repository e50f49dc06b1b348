#!/usr/bin/env bash
# The Debian package, as scripts/package makes it from this build: its version, declared
# dependencies and file list; unpacked into a root of its own, the programs start from there
# and find their languages and pictures.
#
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
source_dir=$1
build=$2
version=$3
source "$(dirname "$0")/test_helpers.sh"

KEST_BUILD_DIR=$build "$source_dir/scripts/package" "$work/out" >"$work/package.log" ||
  fail "scripts/package: $(cat "$work/package.log")"
deb=$(tail -n 1 "$work/package.log")
[[ -f $deb ]] || fail "no package: $(cat "$work/package.log")"

expect_equal "package" "$(dpkg-deb -f "$deb" Package)" "kest-update-utility"
expect_equal "version" "$(dpkg-deb -f "$deb" Version)" "$version"
# What the programs need at run time: the libraries they link (found by dpkg-shlibdeps) and
# Qt's display plugins, which no library names. Nothing of the build belongs there.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libstdc++6 libcurl4 libsimdjson14 libpugixml1v5 libqt6core6 libqt6gui6 \
              libqt6widgets6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "Depends lacks $needed: $depends"
done
[[ $depends != *-dev* && $depends != *gtest* && $depends != *p7zip* ]] ||
  fail "Depends names build tools: $depends"

expect_equal "package files" \
  "$(dpkg-deb -c "$deb" | grep -v '/$' | sed 's/^.* \.\//\//' | sort)" \
"/usr/bin/kest -> ../lib/kest-update-utility/kest
/usr/bin/kest-update-utility -> ../lib/kest-update-utility/KEST update utility
/usr/lib/kest-update-utility/KEST update utility
/usr/lib/kest-update-utility/Language/cn.xml
/usr/lib/kest-update-utility/Language/de.xml
/usr/lib/kest-update-utility/Language/en.xml
/usr/lib/kest-update-utility/Language/jp.xml
/usr/lib/kest-update-utility/Language/kr.xml
/usr/lib/kest-update-utility/Language/ru.xml
/usr/lib/kest-update-utility/kest
/usr/lib/kest-update-utility/tolvoHelperUpdate
/usr/share/applications/kest-update-utility.desktop
/usr/share/bash-completion/completions/kest
/usr/share/doc/kest-update-utility/changelog.gz
/usr/share/doc/kest-update-utility/copyright
/usr/share/icons/hicolor/16x16/apps/kest-update-utility.png
/usr/share/icons/hicolor/256x256/apps/kest-update-utility.png
/usr/share/icons/hicolor/32x32/apps/kest-update-utility.png
/usr/share/icons/hicolor/48x48/apps/kest-update-utility.png
/usr/share/man/man1/kest-update-utility.1.gz
/usr/share/man/man1/kest.1.gz
/usr/share/metainfo/kest-update-utility.metainfo.xml
/usr/share/zsh/vendor-completions/_kest"

# Debian's own checks of a package: lintian finds no error (warnings are shown).
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian: $(cat "$work/lintian.txt")"
grep -v '^running with root privileges' "$work/lintian.txt" || true

root=$work/root
dpkg-deb -x "$deb" "$root"
grep -qxF 'Exec="/usr/lib/kest-update-utility/KEST update utility"' \
  "$root/usr/share/applications/kest-update-utility.desktop" || fail "Exec line"
expect_desktop_files_valid "$root/usr"
folder=$root/usr/lib/kest-update-utility
"$folder/kest" --help >"$work/help.txt" || fail "kest --help ended with $?"
grep -q '^usage: kest' "$work/help.txt" || fail "kest --help: $(cat "$work/help.txt")"
expect_equal "kest --version" "$("$folder/kest" --version)" "kest V$version"
expect_window_finds_its_files "$folder/KEST update utility" "$build/bin/KEST update utility"
echo "$(basename "$deb"): unpacked and started in $root"
