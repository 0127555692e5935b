#!/usr/bin/env python3
"""The scripts from a checkout whose path has blanks and letters that are not ASCII,
below /tmp: the sanitizers' options that scripts/test and scripts/fuzz set, and the
demo on its virtual X server.

The scripts, the leak suppressions and the window's resources are copied to such a
folder; the programs are the build's own (linked into the copy's build/bin, so that
nothing is rebuilt):

  odd_path_test.py SOURCE_DIR BIN_DIR PROBE

SOURCE_DIR is the checkout, BIN_DIR the build's bin/ (reflasher, hx300-sim), PROBE
the sanitizer-options probe. The demo enters the private test network by itself.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BIN, PROBE = sys.argv[1:4]
del sys.argv[1:4]

SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def clean_environment(**extra):
    """The environment without the sanitizer options and displays of whoever runs us."""
    env = {k: v for k, v in os.environ.items()
           if k not in SANITIZER_VARIABLES + ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(extra)
    return env


class OddCheckoutPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp(prefix="reflasher odd path é ", dir="/tmp")
        cls.top = os.path.join(cls.parent, "ré flasher")
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(cls.top, "scripts"))
        shutil.copytree(os.path.join(SOURCE, "utility", "resources"),
                        os.path.join(cls.top, "utility", "resources"))
        os.makedirs(os.path.join(cls.top, "tests"))
        shutil.copy(os.path.join(SOURCE, "tests", "lsan.supp"), os.path.join(cls.top, "tests"))
        cls.bin = os.path.join(cls.top, "build", "bin")
        os.makedirs(cls.bin)
        for program in ("reflasher", "hx300-sim"):
            os.symlink(os.path.join(BIN, program), os.path.join(cls.bin, program))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent, ignore_errors=True)

    def with_sanitizer_env(self, *command, env=None):
        """Runs `command` with the options of the copy's scripts/sanitizer-env, from the copy."""
        script = '. scripts/sanitizer-env && exec "$@"'
        return subprocess.run(["bash", "-c", script, "bash", *command], cwd=self.top,
                              env=env or clean_environment(), capture_output=True, text=True,
                              timeout=240)

    def test_the_leak_suppressions_are_read_from_the_copy(self):
        options = self.with_sanitizer_env("printenv", "LSAN_OPTIONS").stdout.strip()
        self.assertIn(os.path.join(self.top, "tests", "lsan.supp"), options)
        cases = [  # argument, exit code, leak report expected
            ("suppressed", 0, False),
            ("unsuppressed", None, True),
        ]
        for argument, code, reported in cases:
            with self.subTest(argument):
                run = self.with_sanitizer_env(PROBE, argument)
                output = run.stdout + run.stderr
                self.assertNotIn("expected '='", output)
                self.assertNotIn("failed to read suppressions", output)
                self.assertEqual("ERROR: LeakSanitizer" in output, reported, output)
                if code is None:
                    self.assertNotEqual(run.returncode, 0, output)
                else:
                    self.assertEqual(run.returncode, code, output)

    def test_a_file_name_with_both_quotes_reaches_the_runtime(self):
        odd = os.path.join(self.parent, "it's \"quoted\"")
        os.makedirs(odd, exist_ok=True)
        shutil.copy(os.path.join(self.top, "tests", "lsan.supp"), odd)
        script = ('. scripts/sanitizer-env && sanitizer_file_option suppressions "$1"')
        option = subprocess.run(["bash", "-c", script, "bash", os.path.join(odd, "lsan.supp")],
                                cwd=self.top, env=clean_environment(), capture_output=True,
                                text=True, check=True).stdout
        copy = option.partition("=")[2]
        self.addCleanup(lambda: os.path.exists(copy) and os.remove(copy))
        self.assertNotIn(" ", option)  # a name of its own that needs no quotes
        run = subprocess.run([PROBE], env=clean_environment(LSAN_OPTIONS=option),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, option + "\n" + run.stderr)

    def test_the_demo_runs_from_the_copy_on_its_virtual_display(self):
        run = self.with_sanitizer_env(
            os.path.join(self.top, "scripts", "demo"), "--no-build",
            env=clean_environment(DEMO_VIRTUAL_DISPLAY="1"))
        output = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, output)
        self.assertIn("demo: PASS:", output)
        # Closed with "OK", the window ends with 0; a sanitized one also without a report.
        self.assertIn("Reflasher has ended (exit code 0)", output)
        self.assertNotIn("Traceback", output)
        for picture in ("input.png", "uploading.png", "finished.png"):
            self.assertTrue(os.path.isfile(os.path.join(self.top, "build", "demo", picture)),
                            picture + "\n" + output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
