#!/usr/bin/env python3
"""scripts/fuzz's verdict on each target: clean, a finding, or a target that could not
start (with the reason), each failing the run in its own words.

  fuzz_report_test.py SOURCE_DIR FAKE_FUZZER PROBE

scripts/fuzz runs from a copy of the scripts in a folder below /tmp whose name has a
blank and a letter that is not ASCII, with --no-build and a build folder whose bin/
holds FAKE_FUZZER under the names fuzz_<behaviour> (see fake_fuzzer.sh), and PROBE (a
real program built with the address sanitizer) as fuzz_probe.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, FAKE, PROBE = sys.argv[1:4]
del sys.argv[1:4]

BEHAVIOURS = ("clean", "bad_sanitizer_option", "missing_library", "no_dictionary",
              "killed_at_start", "silent_at_start", "crash", "crash_on_a_seed", "leak",
              "died_later")


def environment(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
    env.update(extra)
    return env


class FuzzReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp(prefix="reflasher fuzz é ", dir="/tmp")
        cls.top = os.path.join(cls.parent, "ré flasher")
        os.makedirs(os.path.join(cls.top, "scripts"))
        for script in ("fuzz", "setup", "sanitizer-env"):
            shutil.copy(os.path.join(SOURCE, "scripts", script), os.path.join(cls.top, "scripts"))
        os.makedirs(os.path.join(cls.top, "tests"))
        shutil.copy(os.path.join(SOURCE, "tests", "lsan.supp"), os.path.join(cls.top, "tests"))
        cls.build = os.path.join(cls.top, "build fuzz")
        os.makedirs(os.path.join(cls.build, "bin"))
        for name in BEHAVIOURS + ("no_seeds",):
            os.symlink(FAKE, os.path.join(cls.build, "bin", "fuzz_" + name))
        os.symlink(PROBE, os.path.join(cls.build, "bin", "fuzz_probe"))
        for name in BEHAVIOURS + ("probe", "not_built"):
            seeds = os.path.join(cls.top, "fuzz", name, "corpus")
            os.makedirs(seeds)
            with open(os.path.join(seeds, "seed"), "wb") as f:
                f.write(b"x")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent, ignore_errors=True)

    def fuzz(self, *targets, env=None):
        """scripts/fuzz's exit code and its line for each target."""
        command = [os.path.join(self.top, "scripts", "fuzz"), "--no-build",
                   "--build-dir", self.build]
        for target in targets:
            command += ["--target", target]
        run = subprocess.run(command + ["1"], env=env or environment(), capture_output=True,
                             text=True, timeout=120)
        lines = {}
        for line in run.stdout.splitlines():
            m = re.match(r"fuzz: (\S+) ", line)
            if m:
                lines[m.group(1)] = line
        self.assertEqual(sorted(lines), sorted(targets), run.stdout + run.stderr)
        return run.returncode, lines, run.stdout

    def test_each_way_a_target_ends(self):
        findings = os.path.join(self.build, "findings")
        cases = [  # target, exit code, the end of its line
            ("clean", 0, r"clean$"),
            ("bad_sanitizer_option", 1,
             r"could not start: AddressSanitizer: ERROR: expected '=' in LSAN_OPTIONS \(exit 1\)"),
            ("missing_library", 1,
             r"could not start: fuzz_missing_library: error while loading shared libraries: "
             r"libvcl\.so: .* \(exit 127\)"),
            ("no_dictionary", 1,
             r"could not start: ParseDictionaryFile: file does not exist or is empty \(exit 1\)"),
            ("killed_at_start", 1, r"could not start: ended by signal 11"),
            ("silent_at_start", 1, r"could not start: no output \(exit 3\)"),
            ("no_seeds", 1, r"could not start: its seed corpus fuzz/no_seeds/corpus is missing$"),
            ("not_built", 1,
             r"could not start: .*/build fuzz/bin/fuzz_not_built is missing \(not built\)$"),
            ("crash", 1, r"FINDING \(exit 1\): " + re.escape(findings) + r"/crash/crash-0123abcd$"),
            ("crash_on_a_seed", 1,
             r"FINDING \(exit 1\): " + re.escape(findings) + r"/crash_on_a_seed/crash-0123abcd$"),
            ("leak", 1, r"FINDING \(exit 1\): " + re.escape(findings) + r"/leak/leak-0123abcd$"),
            ("died_later", 1, r"FINDING \(exit 1\): no input saved; see .*died_later\.log$"),
        ]
        for target, code, ending in cases:
            with self.subTest(target):
                status, lines, output = self.fuzz(target)
                self.assertEqual(status, code, output)
                self.assertRegex(lines[target], ending)
                if "could not start" in ending:
                    self.assertNotIn("FINDING", output)
                if "FINDING" in ending:
                    self.assertNotIn("could not start", output)

    def test_a_finding_shows_the_sanitizer_report(self):
        status, _, output = self.fuzz("crash")
        self.assertEqual(status, 1)
        self.assertIn("    ==4242==ERROR: AddressSanitizer: heap-buffer-overflow", output)
        self.assertIn("    #0 0x55 in ParseReply reply.cpp:42", output)

    def test_one_target_that_cannot_start_fails_the_run_and_the_others_still_run(self):
        status, lines, _ = self.fuzz("bad_sanitizer_option", "clean", "crash")
        self.assertEqual(status, 1)
        self.assertIn("could not start", lines["bad_sanitizer_option"])
        self.assertRegex(lines["clean"], r"clean$")
        self.assertIn("FINDING", lines["crash"])

    def test_a_sanitized_program_with_options_it_cannot_read(self):
        status, lines, _ = self.fuzz("probe", env=environment(LSAN_OPTIONS="suppressions=/a b"))
        self.assertEqual(status, 1)
        self.assertRegex(lines["probe"], r"could not start: .*expected '=' in LSAN_OPTIONS")
        # With the options scripts/fuzz sets itself, from this odd folder, it starts.
        status, lines, _ = self.fuzz("probe")
        self.assertEqual(status, 0, lines["probe"])
        self.assertRegex(lines["probe"], r"clean$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
