"""The program's arguments: --version and --help answer on standard output and exit 0, without a
desktop; anything else is a usage error on standard error with exit status 2, and the program
does not start."""

import os
import subprocess
import unittest

from harness import binary
from harness.proc import scaled

# No display at all: an answer must not need one, and a usage error must not open a window.
ENV = {key: value for key, value in os.environ.items()
       if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def orvellan(*arguments):
    return subprocess.run([binary(), *arguments], env=ENV, capture_output=True, text=True,
                          timeout=scaled(20))


class CommandLine(unittest.TestCase):
    def test_version_and_help_answer_and_exit_0(self):
        version = orvellan("--version")
        self.assertEqual((0, ""), (version.returncode, version.stderr))
        self.assertRegex(version.stdout, r"^Orvellan \d+\.\d+\.\d+\n$")
        usage = orvellan("--help")
        self.assertEqual((0, ""), (usage.returncode, usage.stderr))
        self.assertTrue(usage.stdout.startswith("Usage: orvellan [--help | --version]\n"),
                        usage.stdout)
        for told in ("  --help ", "  --version ", "Brannoch/Orvellan.conf", "orvellan(1)"):
            self.assertIn(told, usage.stdout)

    def test_other_arguments_are_a_usage_error(self):
        cases = [
            (["-x"], "unknown argument '-x'"),
            (["--verbose"], "unknown argument '--verbose'"),
            (["-h"], "unknown argument '-h'"),
            (["server.example"], "unknown argument 'server.example'"),
            ([""], "unknown argument ''"),
            # An option stands alone.
            (["--version", "--help"], "unexpected argument '--help'"),
            (["--help", "extra"], "unexpected argument 'extra'"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = orvellan(*arguments)
                self.assertEqual((2, ""), (done.returncode, done.stdout))
                self.assertEqual(f"orvellan: {message}\n"
                                 "Try 'orvellan --help' for more information.\n", done.stderr)


if __name__ == "__main__":
    unittest.main()
