#!/usr/bin/env python3
"""The Debian package that `cmake --build BUILD --target package` makes, made here with CPack
from a build folder into a scratch folder, and checked.

    check_package.py contents BUILD SCRATCH VERSION
        what the package holds and declares, its desktop entry, AppStream file and manual page
        validated, and its binary's --version.
    check_package.py fresh BUILD SCRATCH VERSION
        the package installed with `apt-get install ./orvellan_*.deb` on a fresh Debian 12 made
        by mmdebstrap from Debian's mirror, the fonts it recommends installed with it, and the
        program started there under Xvfb. It downloads the system and the package's
        dependencies (under a minute on a machine near a mirror). It needs root and mmdebstrap
        (scripts/deps.sh test installs it); without them, or with ORVELLAN_FRESH_INSTALL=0, it
        says why and exits 77, which CTest counts as skipped.
"""

import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "e2e"))
sys.dont_write_bytecode = True

from harness.settings import CONFIG_KEYS  # noqa: E402

SKIPPED = 77

# Every file the package holds, below /usr: with the catalogues of po/LINGUAS and the Japanese
# format file.
EXPECTED_FILES = {
    "bin/orvellan",
    "share/locale/ja/LC_MESSAGES/orvellan.mo",
    "share/orvellan/formats-ja.txt",
    "share/applications/orvellan.desktop",
    "share/icons/hicolor/scalable/apps/orvellan.svg",
    "share/metainfo/{app_id}.metainfo.xml",
    "share/man/man1/orvellan.1.gz",
}
RECOMMENDED = ("fonts-noto-cjk", "fonts-noto-color-emoji")
# Libraries that dpkg-shlibdeps must have found in the binary.
NEEDED = ("libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6")

# A fresh Debian 12 from Debian's mirror, with its updates.
SUITE = "bookworm"
SOURCES = ("deb http://deb.debian.org/debian bookworm main",
           "deb http://deb.debian.org/debian bookworm-updates main",
           "deb http://deb.debian.org/debian-security bookworm-security main")
# Inside the fresh system: the program opens its private window on a display of its own.
START_UNDER_XVFB = r"""
export HOME=$(mktemp -d)
orvellan & program=$!
for i in $(seq 60); do
  if xwininfo -root -tree | grep -q '"Private"'; then kill $program; exit 0; fi
  kill -0 $program 2>/dev/null || { echo 'orvellan exited before showing its window'; exit 1; }
  sleep 0.5
done
echo 'no Private window after 30 s'; kill $program; exit 1
"""


class Failed(Exception):
    pass


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise Failed(f"{' '.join(argv)} exited with {done.returncode}:\n"
                     f"{done.stdout[-6000:]}{done.stderr[-6000:]}")
    return done


def make_package(build, scratch, version):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", scratch])
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = os.path.join(scratch, f"orvellan_{version}_{arch}.deb")
    if not os.path.isfile(deb):
        raise Failed(f"no {os.path.basename(deb)} in {sorted(os.listdir(scratch))}")
    return deb


def field(deb, name):
    return run(["dpkg-deb", "--field", deb, name]).stdout.strip()


def check_control(deb, version):
    if field(deb, "Package") != "orvellan" or field(deb, "Version") != version:
        raise Failed(f"package {field(deb, 'Package')} {field(deb, 'Version')}, "
                     f"not orvellan {version}")
    depends = {re.sub(r"\s*\(.*\)", "", d).strip() for d in field(deb, "Depends").split(",")}
    missing = [name for name in NEEDED if name not in depends]
    if missing:
        raise Failed(f"Depends lacks {missing}: {field(deb, 'Depends')}")
    recommends = [r.strip() for r in field(deb, "Recommends").split(",")]
    if sorted(recommends) != sorted(RECOMMENDED):
        raise Failed(f"Recommends is {recommends}, not {list(RECOMMENDED)}")


def app_id(root):
    folder = os.path.join(root, "usr/share/metainfo")
    found = os.listdir(folder) if os.path.isdir(folder) else []
    if len(found) != 1 or not found[0].endswith(".metainfo.xml"):
        raise Failed(f"share/metainfo holds {found}, not one AppStream file")
    name = found[0][:-len(".metainfo.xml")]
    with open(os.path.join(folder, found[0]), encoding="utf-8") as f:
        if f"<id>{name}</id>" not in f.read():
            raise Failed(f"{found[0]} does not give {name} as its id")
    return name


def check_files(root):
    held = set()
    for folder, _, files in os.walk(root):
        for name in files:
            held.add(os.path.relpath(os.path.join(folder, name), root))
    expected = {"usr/" + path.format(app_id=app_id(root)) for path in EXPECTED_FILES}
    if held != expected:
        raise Failed(f"the package lacks {sorted(expected - held)} "
                     f"and holds unexpected {sorted(held - expected)}")


def check_validators(root):
    entry = os.path.join(root, "usr/share/applications/orvellan.desktop")
    run(["desktop-file-validate", entry])
    metainfo = os.path.join(root, "usr/share/metainfo", app_id(root) + ".metainfo.xml")
    run(["appstreamcli", "validate", "--no-net", metainfo])
    # The tree as a software centre sees it: the entry and icon the AppStream file names.
    run(["appstreamcli", "validate-tree", "--no-net", root])


def check_manual_page(root):
    with gzip.open(os.path.join(root, "usr/share/man/man1/orvellan.1.gz"), "rb") as f:
        source = f.read()
    rendered = run(["groff", "-man", "-ww", "-Tutf8", "-P", "-cbou"], input=source.decode())
    if rendered.stderr:
        raise Failed(f"groff warns about the manual page:\n{rendered.stderr}")
    text = re.sub(r"\s+", " ", rendered.stdout)
    # Every key of the configuration file, whole (Format.MODE is not Format.MODE.self).
    missing = [key for key in CONFIG_KEYS
               if not re.search(r"(?<![\w.])" + re.escape(key) + r"(?![\w.])", text)]
    missing += [word for word in ("--help", "--version", "Brannoch/Orvellan.conf",
                                  "XDG_CONFIG_HOME", "FILES") if word not in text]
    if missing:
        raise Failed(f"the manual page does not name {missing}")


def check_binary(root, version):
    done = run([os.path.join(root, "usr/bin/orvellan"), "--version"])
    if done.stdout != f"Orvellan {version}\n" or done.stderr:
        raise Failed(f"the packaged orvellan --version says {done.stdout!r} {done.stderr!r}")


def contents(build, scratch, version):
    deb = make_package(build, scratch, version)
    check_control(deb, version)
    root = os.path.join(scratch, "root")
    run(["dpkg-deb", "--extract", deb, root])
    check_files(root)
    check_validators(root)
    check_manual_page(root)
    check_binary(root, version)
    shutil.rmtree(scratch)
    print(f"{os.path.basename(deb)}: contents, control fields, validators and manual page "
          "as expected")


def fresh_system_skip_reason():
    if os.environ.get("ORVELLAN_FRESH_INSTALL") == "0":
        return "ORVELLAN_FRESH_INSTALL=0 turns the install on a fresh Debian 12 off"
    if os.geteuid() != 0:
        return "the fresh Debian 12 is made by mmdebstrap as root; run the tests as root"
    if not shutil.which("mmdebstrap"):
        return "mmdebstrap is not installed (scripts/deps.sh test installs it)"
    return None


def fresh(build, scratch, version):
    reason = fresh_system_skip_reason()
    if reason:
        print(f"skipped: {reason}")
        return SKIPPED
    deb = make_package(build, scratch, version)
    name = os.path.basename(deb)
    in_chroot = 'chroot "$1" '
    hooks = [
        f"copy-in {deb} /root",
        # What a user does, and nothing else: the package's dependencies come from the mirror.
        # While mmdebstrap runs, its apt configuration leaves out recommended packages; a
        # Debian system installs them, as asked here.
        in_chroot + f"sh -c 'cd /root && apt-get install -y -o Apt::Install-Recommends=true"
                    f" ./{name}'",
        in_chroot + "orvellan --version",
        in_chroot + "dpkg-query -W -f='${Package} ${Status}\\n' " + " ".join(RECOMMENDED),
        # Only for the check that follows: a display to start on and a look at its windows.
        in_chroot + "apt-get install -y --no-install-recommends xvfb xauth x11-utils",
        in_chroot + "xvfb-run -a sh -c " + shlex.quote(START_UNDER_XVFB),
    ]
    argv = ["mmdebstrap", "--mode=root", "--variant=apt"]
    argv += [f"--customize-hook={hook}" for hook in hooks]
    argv += [SUITE, "/dev/null", *SOURCES]
    done = run(argv, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    output = done.stdout + done.stderr
    said = re.findall(r"^Orvellan .*$", output, re.MULTILINE)
    if said != [f"Orvellan {version}"]:
        raise Failed(f"orvellan --version in the fresh system said {said}:\n{output[-4000:]}")
    installed = re.findall(r"^(\S+) install ok installed$", output, re.MULTILINE)
    if sorted(installed) != sorted(RECOMMENDED):
        raise Failed(f"of the recommended {list(RECOMMENDED)}, apt-get installed {installed}:\n"
                     f"{output[-4000:]}")
    shutil.rmtree(scratch)
    # apt-get's summaries: the package's own install first, then the display's for the check.
    for line in re.findall(r"^\d+ upgraded, \d+ newly installed.*$", output, re.MULTILINE):
        print(line)
    print(f"{name}: installed on a fresh {SUITE} with apt-get, --version answered and the "
          "window opened under Xvfb")
    return 0


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("contents", "fresh"):
        sys.exit(__doc__)
    mode, build, scratch, version = sys.argv[1:]
    try:
        if mode == "contents":
            contents(build, scratch, version)
            return 0
        return fresh(build, scratch, version)
    except Failed as e:
        print(f"package: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
