#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: the
# program, its resources, a valid desktop entry, the theme icons and a valid AppStream
# file. With dpkg-deb at hand it also builds the Debian package and checks its file
# list and declared dependencies.
#   check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
id=me.zorblax.ZorblaxMe
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=(
  bin/zorblax
  share/zorblax/images/icon.ico
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done

cmake --install "$build" --prefix "$work/root" > /dev/null
for f in "${expected[@]}"; do
  [ -f "$work/root/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$work/root/bin/zorblax" ] || fail "bin/zorblax is not executable"
desktop-file-validate "$work/root/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$work/root/share/metainfo/$id.metainfo.xml" > "$work/appstream.txt" ||
  { cat "$work/appstream.txt"; fail "metainfo"; }
for size in 16 32 48 64 128 256; do
  file "$work/root/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon ${size}x${size} is not a ${size}-pixel PNG"
done

if command -v dpkg-deb > /dev/null; then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" > "$work/cpack.txt") ||
    { cat "$work/cpack.txt"; fail "cpack"; }
  deb="$(ls "$work"/deb/zorblax-me_*.deb 2> /dev/null | head -n 1)"
  if [ -z "$deb" ]; then
    fail "no zorblax-me_*.deb was made"
  else
    dpkg-deb -c "$deb" | awk '{print $6}' > "$work/files.txt"
    for f in "${expected[@]}"; do
      grep -qx "./usr/$f" "$work/files.txt" || fail "the package lacks /usr/$f"
    done
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "Depends: $depends"
    # The libraries the program links, and what it loads or needs without linking.
    for dep in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libc6 libqt6sql6-sqlite ca-certificates \
      libqt6keychain1 libsecret-1-0; do
      grep -Eq "(^|, )$dep( |,|$)" <<< "$depends" || fail "the package does not depend on $dep"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = zorblax-me ] || fail "package name"
  fi
fi

exit $((failures > 0))
