#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing needs, when they are missing.
# Idempotent and quiet when everything is there. Usage: scripts/deps.sh run|test
set -euo pipefail

# dpkg-dev: dpkg-shlibdeps, for the Debian package (cmake --build build --target package);
# gettext: msgfmt and xgettext, for the translation catalogues.
build=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libjemalloc-dev fonts-noto-cjk
       fonts-noto-color-emoji dpkg-dev gettext)
# The urgency hint of X windows (kit/display/UrgencyHint.cpp).
build+=(libxcb1-dev)
# The package's checks: desktop-file-utils, appstream, groff-base (the manual page) and
# mmdebstrap (a fresh Debian 12 to install it on).
test=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool xclip
      x11-utils ngircd python3 procps imagemagick fcitx5 fcitx5-mozc fcitx5-frontend-qt6
      dbus-x11 passwd irssi tmux desktop-file-utils appstream groff-base mmdebstrap locales m4)
# Links: Qt opens addresses with the desktop's handler through xdg-open.
build+=(xdg-utils)
# The wire-to-screen benchmark's peers beside irssi (HexChat is installed by the benchmark).
test+=(weechat-curses)
# The link: libssl-dev (OpenSSL 3, the TLS link) to build; openssl (test certificates by hand,
# and the e2e tests'), znc (the bouncer, over TLS in front of ngircd) to test.
build+=(libssl-dev)
test+=(openssl znc)
# The Japanese interface's tests run the program under this locale.
test_locale=ja_JP.UTF-8
# Servers the tests run beside ngircd, whose packages conflict with its own: fetched and unpacked
# into a folder (e2e/harness/servers.py reads the same one), never installed.
servers=(ircd-irc2 inspircd)
# The services that log users in through InspIRCd (SASL); their package would start a service.
servers+=(atheme-services)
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

# Generates the test locale when the tests are wanted and it is missing (locale -a names it
# "ja_JP.utf8").
ensure_test_locale() {
  [ "${1:-run}" = test ] || return 0
  locale -a 2>/dev/null | grep -qx 'ja_JP.utf8' && return 0
  echo "Generating the locale $test_locale"
  "${sudo[@]}" sed -i "s/^# *\($test_locale UTF-8\)/\1/" /etc/locale.gen
  grep -qx "$test_locale UTF-8" /etc/locale.gen ||
    echo "$test_locale UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_test_locale "${1:-run}"
  if [ "${1:-run}" = test ]; then unpack_servers; fi
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_test_locale "${1:-run}"
if [ "${1:-run}" = test ]; then unpack_servers; fi
