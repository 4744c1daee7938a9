#!/usr/bin/python3
"""Skips, end to end: a planted CTest project whose tests skip as the
project's do (lib.bash's skip, tests/support/skips.py, the process tests for
want of the read-fault library or of memory) and one that passes naming a
case left out by design. Without
CI each skip exits 77 and scripts/ctest_results.py finds it, with its
reason, in CTest's JUnit file; with CI=true only the skip for want of memory
stays one, the rest fail."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The planted tests' own files, beside their CMakeLists.txt.
PLANTED = {
    "lib.bash": '. "$VARNEL_ROOT/scripts/lib.bash"\nskip "no German locale"\n',
    "unit.py": "import unittest\nfrom tests.support import skips\n\n\nclass T(unittest.TestCase):\n"
               "    def test_a(self):\n        skips.need_programs('varnel-no-such-program')\n\n\nskips.main()\n",
    "whole.py": "from tests.support import skips\nskips.exit_for_want('run', 'no tmux')\n",
}
CLI = '"${PYTHON}" "${ROOT}/tests/e2e/cli_test.py" --program=/bin/true --name=VarnelHash --loader=stream'
# name: its command (CMake's), what ctest_results.py says of its skip (None:
# it passes), whether it skips in CI too
TESTS = {
    "lib": ('bash "${CMAKE_SOURCE_DIR}/lib.bash"', "no German locale", False),
    "unit": ('"${PYTHON}" "${CMAKE_SOURCE_DIR}/unit.py"', "varnel-no-such-program missing", False),
    "whole": ('"${PYTHON}" "${CMAKE_SOURCE_DIR}/whole.py"', "run: no tmux", False),
    "tool": (f"{CLI} ReadFaults.test_reads_that_fail_or_end_early", "read-fault", False),
    "memory": (f'{CLI} --large "--large-files=${{CMAKE_SOURCE_DIR}}/big" --large-sizes={1 << 50} '
               "LargeFile.test_sparse_files_beyond_two_and_four_gibibytes", "", True),
    "design": ('echo "SKIPPED BY DESIGN: a planted case"', None, True),
}


class Skips(unittest.TestCase):
    def run_in(self, folder, *command, ci):
        env = {k: v for k, v in os.environ.items() if k != "CI"} | ({"CI": "true"} if ci else {})
        return subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=300)

    def test_skips_in_ctest_junit_file(self):
        # (in folders whose names hold spaces, as a checkout's may)
        with tempfile.TemporaryDirectory(prefix="planted ctest ") as folder:
            tests = "".join(f"add_test(NAME {name} COMMAND {command})\n" for name, (command, *_) in TESTS.items())
            pathlib.Path(folder, "CMakeLists.txt").write_text(
                f"cmake_minimum_required(VERSION 3.25)\nproject(planted NONE)\nenable_testing()\n{tests}"
                f"set_tests_properties({' '.join(TESTS)} PROPERTIES SKIP_RETURN_CODE 77\n"
                '                     ENVIRONMENT "PYTHONPATH=${ROOT};VARNEL_ROOT=${ROOT}")\n')
            for name, text in PLANTED.items():
                pathlib.Path(folder, name).write_text(text)
            os.mkdir(pathlib.Path(folder, "big"))
            configured = self.run_in(folder, "cmake", "-S", ".", "-B", "build", f"-DROOT={ROOT}",
                                     f"-DPYTHON={sys.executable}", ci=False)
            self.assertEqual(configured.returncode, 0, configured.stderr)
            for ci in (False, True):
                with self.subTest(ci=ci):
                    ran = self.run_in(folder, "ctest", "--test-dir", "build", "--output-junit", "results.xml", ci=ci)
                    self.assertEqual(ran.returncode != 0, ci, ran.stdout)
                    results = [self.run_in(folder, "/usr/bin/python3", f"{ROOT}/scripts/ctest_results.py", what,
                                           "build/results.xml", ci=ci).stdout for what in ("skipped", "by-design")]
                    said = dict(line.split(": ", 1) for line in results[0].splitlines())
                    wanted = {name for name, (_, why, in_ci) in TESTS.items() if why is not None and (in_ci or not ci)}
                    self.assertEqual(set(said), wanted, ran.stdout)
                    for name in wanted:
                        self.assertIn(TESTS[name][1], said[name])
                    self.assertEqual(results[1], "a planted case\n")
            self.assertEqual(os.listdir(pathlib.Path(folder, "big")), [])  # (nothing of a petabyte was made)

    def test_a_test_not_run_for_a_failed_fixture_is_no_skip(self):
        with tempfile.TemporaryDirectory() as folder:
            pathlib.Path(folder, "CMakeLists.txt").write_text(
                "cmake_minimum_required(VERSION 3.25)\nproject(planted NONE)\nenable_testing()\n"
                "add_test(NAME setup COMMAND false)\nadd_test(NAME needs COMMAND true)\n"
                'add_test(NAME skips COMMAND sh -c "echo SKIPPED: nothing; exit 77")\n'
                "set_tests_properties(setup PROPERTIES FIXTURES_SETUP planted)\n"
                "set_tests_properties(needs PROPERTIES FIXTURES_REQUIRED planted)\n"
                "set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)\n")
            self.run_in(folder, "cmake", "-S", ".", "-B", "build", ci=False)
            self.run_in(folder, "ctest", "--test-dir", "build", "--output-junit", "results.xml", ci=False)
            listed = self.run_in(folder, "/usr/bin/python3", f"{ROOT}/scripts/ctest_results.py", "skipped",
                                 "build/results.xml", ci=False).stdout
            self.assertEqual(listed, "skips: nothing\n")


if __name__ == "__main__":
    unittest.main()
