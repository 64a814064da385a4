#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing needs, when they are missing.
# Idempotent and quiet when everything is there. Usage: scripts/deps.sh run|test
set -euo pipefail

# dpkg-dev: dpkg-shlibdeps, for the Debian package (cmake --build build --target package).
build=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libjemalloc-dev fonts-noto-cjk
       fonts-noto-color-emoji dpkg-dev)
# The package's checks: desktop-file-utils, appstream, groff-base (the manual page) and
# mmdebstrap (a fresh Debian 12 to install it on).
test=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool xclip
      x11-utils ngircd python3 procps imagemagick fcitx5 fcitx5-mozc fcitx5-frontend-qt6
      dbus-x11 passwd irssi tmux desktop-file-utils appstream groff-base mmdebstrap m4)
# Servers the tests run beside ngircd, whose packages conflict with its own: fetched and unpacked
# into a folder (e2e/harness/servers.py reads the same one), never installed.
servers=(ircd-irc2 inspircd)
server_packages="${ORVELLAN_SERVER_PACKAGES:-${XDG_CACHE_HOME:-$HOME/.cache}/orvellan/servers}"

unpack_servers() {
  local package scratch
  for package in "${servers[@]}"; do
    [ -d "$server_packages/$package/usr" ] && continue
    echo "Unpacking $package into $server_packages"
    scratch=$(mktemp -d)
    (cd "$scratch" && apt-get download -qq "$package" 2>/dev/null) || {
      apt-get update -qq && (cd "$scratch" && apt-get download -qq "$package"); }
    mkdir -p "$server_packages/$package"
    dpkg -x "$scratch"/"$package"_*.deb "$server_packages/$package"
    rm -rf "$scratch"
  done
}

case "${1:-run}" in
  run) wanted=("${build[@]}") ;;
  demo) wanted=("${build[@]}" ngircd python3) ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  *) echo "usage: $0 run|test|demo" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ "${1:-run}" = test ] && unpack_servers
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
