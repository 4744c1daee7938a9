#!/usr/bin/python3
"""Runs one of the programs as a process and checks its whole interface: the
digest line against Python's hashlib, the exit status, and what reaches
standard output and standard error, for good input and for every bad input a
user can give it."""

import argparse
import errno
import functools
import json
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

OPTIONS = None  # set from the command line in main()
WANTING = []  # why cases were skipped for want of something, not by design
# Every outcome the cases saw and checked ("1 cannot read", a reason), which
# --record writes out for the documents' checks (tests/docs/check.py).
SEEN = set()

# Outside every ANSI code page that holds Latin letters.
NON_LATIN_NAMES = ["\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440.txt",  # Привет мир.txt
                   "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt",  # 日本語のファイル.txt
                   "emoji \U0001f600.bin",
                   "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.dat"]  # Ελληνικά.dat
NIST_TWO_BLOCK = (b"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                  b"ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")


# The one hashlib oracle that every test and the benchmark share.
from tests.support.oracle import line_of_bytes as oracle, line_of_file as oracle_of_file
from tests.support.reasons import own_reasons
from tests.support.skips import SKIP_STATUS, exit_for_want, refuse_in_ci

EMPTY_LINE, ABC_LINE = oracle(b""), oracle(b"abc")


def fixtures():
    rng = random.Random(20261220)
    cases = [
        ("empty", b""),
        ("abc", b"abc"),
        ("nist-two-block", NIST_TWO_BLOCK),
        ("million-a", b"a" * 1_000_000),
        ("nul-cr-lf-1a", bytes([0, 13, 10, 0x1A, 0, 0, 10, 13, 0x1A, 255, 0, 10])),
        # Read in text mode on Windows this would lose its CRs and stop at 0x1A.
        ("crlf-with-1a", b"first line\r\nsecond line\r\n\x1a after the mark\r\n" * 40),
    ]
    # Around the 128-byte SHA-512 block and its 112-byte padding edge, then larger.
    for size in (1, 2, 3, 111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 1000, 8192, 65537, (1 << 20) + 7):
        cases.append((f"random-{size}", rng.randbytes(size)))
    # names that are ordinary files, whatever a shell or Windows could take them for
    names = ["with spaces in it", "-starts-with-a-dash", "--", "caf\u00e9", *NON_LATIN_NAMES]
    if not windows():
        names.append(b"bytes-\xff\xfe-not-utf8")
    return cases + [(name, f"content of {name!r}".encode()) for name in names]


# C0 controls, DEL and the C1 controls (U+0080 to U+009F)
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


def line_end() -> bytes:
    return b"\r\n" if windows() else b"\n"  # the C runtime's text mode there


def command(*args, program=None):
    return OPTIONS.wrapper + OPTIONS.emulator + [program or OPTIONS.program, *args]


def windows():
    return OPTIONS.os == "windows"


def run_command(argv, stdout=None, **kwargs):
    """Runs argv and gives back its status and output. The output goes through
    files, not pipes: a helper process the program leaves behind (Wine's
    services) cannot keep the test waiting for an end of file."""
    if "input" not in kwargs:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(argv, stdout=out if stdout is None else stdout, stderr=err, timeout=600, **kwargs)
        out.seek(0)
        err.seek(0)
        result.stdout = out.read() if stdout is None else None
        result.stderr = err.read()
        return result


def run(args, **kwargs):
    result = run_command(command(*args), **kwargs)
    if windows() and result.returncode == 1 and not result.stdout and not result.stderr and args:
        # The program never ends with status 1 without a word; under Wine on
        # a loaded machine a process now and then does, before the program
        # runs. Such a run is tried once more, and said so; a second one
        # stands as the result.
        print(f"cli_test: under Wine a run of {args!r} ended with status 1 and no output; trying it once more",
              file=sys.stderr, flush=True)
        result = run_command(command(*args), **kwargs)
    return result


@functools.cache
def windows_message(code: int) -> str:
    """The text Windows itself gives for a Win32 error, from the same Wine;
    empty when it has none (Wine has none for ERROR_DIRECTORY_NOT_SUPPORTED)."""
    result = run_command(command("message", str(code), program=OPTIONS.windows_helper))
    if result.returncode not in (0, 2):
        raise AssertionError(f"win_helper failed: {result!r}")
    return result.stdout.decode("utf-8")

# What the programs say themselves, not the system, on every platform alike
# (from their one list, src/reasons.hpp).
OWN_REASONS = set(own_reasons())
NOT_A_DISK_FILE = "not a file on disk"  # VarnelSha512.exe's, for a pipe, a console or a device

ERROR_FILE_NOT_FOUND = 2
ERROR_PATH_NOT_FOUND = 3
ERROR_NOT_ENOUGH_MEMORY = 8
ERROR_NOT_READY = 21  # what Wine's read of a file gets for EIO
ERROR_SHARING_VIOLATION = 32
ERROR_BROKEN_PIPE = 109
ERROR_DISK_FULL = 112
ERROR_INVALID_NAME = 123
ERROR_NO_DATA = 232
ERROR_PIPE_NOT_CONNECTED = 233  # what Wine's write to a pipe whose reader has gone gets
ERROR_DIRECTORY_NOT_SUPPORTED = 336
ERROR_NO_UNICODE_TRANSLATION = 1113


class ProgramTest(unittest.TestCase):
    def skip_for_want(self, reason, memory=False):
        """Skips a case that this machine cannot run, and says so in the exit
        status; in CI only for want of memory (a tool is a failure there)."""
        if not memory:
            refuse_in_ci(reason)
        WANTING.append(f"{self.id().rsplit('.', 1)[-1]}: {reason}")
        self.skipTest(reason)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnel-cli-")
        os.chmod(self.dir, 0o755)  # an unprivileged user has to get in

    def tearDown(self):
        shutil.rmtree(self.dir)

    def file(self, name, data: bytes) -> str:
        """A file in the test's folder; name may be bytes that are not UTF-8."""
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        with open(path, "wb") as f:
            f.write(data)
        return os.fsdecode(path)

    def run_with_fault(self, path, after, kind, **settings):
        """The program on path, with the read-fault library's kind of fault
        after that many bytes (tests/support/read_fault.c), preloaded into the
        program (or into Wine, which then reads on the program's behalf). The
        library is named bare and found through the search path, which no
        space in a folder's name can split."""
        env = dict(os.environ, VARNEL_FAULT_FILE=os.path.realpath(path), VARNEL_FAULT_AFTER=str(after),
                   VARNEL_FAULT_KIND=kind, **settings)
        folder, name = os.path.split(OPTIONS.fault_library)
        if OPTIONS.emulator and not windows():
            # under qemu the library is the guest's: preload it there alone
            env["QEMU_SET_ENV"] = f"LD_PRELOAD={name},LD_LIBRARY_PATH={folder}"
        else:
            env["LD_PRELOAD"] = name
            env["LD_LIBRARY_PATH"] = ":".join(filter(None, [folder, env.get("LD_LIBRARY_PATH")]))
        # the sanitizer runtime otherwise insists on being the first library
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        return run([path], env=env)

    def assert_clean_exit(self, result):
        self.assertGreaterEqual(result.returncode, 0, f"killed by signal {-result.returncode}: {result.stderr!r}")

    def assert_digest(self, result, expected: str):
        # Every stream and the status in each message: a failure shows all
        # that the run left, not one part of it.
        seen = f"status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}"
        self.assert_clean_exit(result)
        self.assertEqual(result.stderr, b"", seen)
        self.assertEqual(result.returncode, 0, seen)
        self.assertEqual(result.stdout, expected.encode("ascii") + line_end(), seen)
        SEEN.add("0 digest")

    def assert_failure(self, result, path, reason=None, what="cannot read", windows_error=None):
        """Status 1, nothing on standard output, one line on standard error
        naming the program, the path and the reason (assert_reason's)."""
        start = f"{OPTIONS.name}: {what} '{path}': " if path is not None else f"{OPTIONS.name}: {what}: "
        self.assert_reason(self.error_line(result, start), reason, windows_error)
        SEEN.add(f"1 {what} 'PATH'" if path is not None else f"1 {what}")

    def error_line(self, result, start):
        """What follows start on a failed run's one line."""
        self.assert_clean_exit(result)
        self.assertEqual(result.returncode, 1, f"stdout {result.stdout!r}, stderr {result.stderr!r}")
        if result.stdout is not None:  # None: it went to a file of the test's
            self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.endswith(line_end()), result.stderr)
        text = result.stderr[:-len(line_end())].decode("utf-8", "surrogateescape")
        self.assertNotIn("\n", text)
        self.assertTrue(text.startswith(start), text)
        return text[len(start):]

    def assert_reason(self, got, reason=None, windows_error=None):
        """reason (or one of a tuple); on Windows the system's message for
        windows_error (or one of a tuple), reason where it has none. Recorded
        for the documents' tables of reasons."""
        if windows() and windows_error is not None:
            # the system's message, or where it has none the C runtime's text
            codes = windows_error if isinstance(windows_error, tuple) else (windows_error,)
            messages = [windows_message(code) or reason for code in codes]
            self.assertIn(got, messages)
            # which error gave these words, for README's table of Windows' messages by number
            SEEN.update(f"windows-error {code} {message}" for code, message in zip(codes, messages) if message == got)
        elif reason is not None and (not windows() or reason in OWN_REASONS):
            # (Windows words the system's reasons its own way; the program's
            # own are the same everywhere)
            self.assertIn(got, (reason,) if isinstance(reason, str) else reason)
        else:
            self.assertTrue(got, "the reason is missing")
        SEEN.add(f"reason {got}")


class Digests(ProgramTest):
    def test_every_fixture_matches_the_oracle(self):
        for name, data in fixtures():
            with self.subTest(name):
                self.assert_digest(run([self.file(name, data)]), oracle(data))

    def test_further_arguments_are_ignored(self):
        path = self.file("abc", b"abc")
        for extra in (["abc"], ["does-not-exist", "--help"], [""]):
            with self.subTest(extra=extra):
                self.assert_digest(run([path, *extra]), ABC_LINE)

    def test_missing_path(self):
        result = run([])
        self.assert_clean_exit(result)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"Missing path" + line_end())
        self.assertEqual(result.stderr, b"")
        SEEN.add("1 Missing path")

    def test_relative_path(self):
        self.file("relative", b"abc")
        result = run_command(command("relative"), cwd=self.dir)
        self.assert_digest(result, ABC_LINE)


class NativeInputs(ProgramTest):
    """Devices and pipes. The .exe refuses, before reading, whatever opens as
    no file on disk, and under Wine a Linux path that names a descriptor of
    the process opening it (/dev/stdin, /dev/fd/N, /proc/self/...): Wine's
    server opens those as its own, a pipe or one of its own files."""

    def assert_pipe_read(self, result, path, data):
        if windows():
            self.assert_failure(result, path, NOT_A_DISK_FILE)
        elif OPTIONS.loader == "stream":
            self.assert_digest(result, oracle(data))
        else:
            self.assert_failure(result, path, os.strerror(errno.ESPIPE))

    def test_null_device(self):
        for path in ("/dev/null", "NUL") if windows() else ("/dev/null",):
            with self.subTest(path):
                result = run([path])
                if windows():
                    self.assert_failure(result, path, NOT_A_DISK_FILE)
                else:
                    self.assert_digest(result, EMPTY_LINE)

    def test_file_that_measures_zero_but_holds_bytes(self):
        # /proc/self/cmdline reports a size of 0 and yields the reader's arguments
        if windows():
            # (Wine's server's own: a size of 0, and its command line)
            self.assert_failure(run(["/proc/self/cmdline"]), "/proc/self/cmdline", NOT_A_DISK_FILE)
            return
        if OPTIONS.wrapper:
            self.skipTest("valgrind puts a file of its own in place of /proc/self/cmdline")
        result = run(["/proc/self/cmdline"])
        if OPTIONS.loader == "sized":
            self.assert_failure(result, "/proc/self/cmdline", "file reports a size of 0 but is not empty")
        else:
            self.assert_digest(result, oracle(os.fsencode(OPTIONS.program) + b"\0/proc/self/cmdline\0"))

    def test_pipes(self):
        """A FIFO with a writer, and /dev/stdin fed from a pipe."""
        data = NIST_TWO_BLOCK * 1000
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)

        def write():
            try:
                with open(fifo, "wb") as f:
                    f.write(data)
            except BrokenPipeError:
                pass  # a reader that gives up on a pipe closes it early

        feeder = threading.Thread(target=write)
        feeder.start()
        try:
            result = run([fifo])
        finally:
            # A reader that gave up before the writer opened the FIFO leaves
            # it waiting: a reader of our own, gone at once, lets it go.
            while feeder.is_alive():
                os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
                feeder.join(0.01)
        with self.subTest(fifo):
            self.assert_pipe_read(result, fifo, data)
        with self.subTest("/dev/stdin"):
            self.assert_pipe_read(run(["/dev/stdin"], input=data), "/dev/stdin", data)

    def test_names_wine_would_open_as_its_own(self):
        """Every Linux name whose meaning depends on the process that opens
        it: under Wine its server opens it in itself, and finds its own
        descriptors, its own binary or its own lock file there. Each is
        refused before it is opened, in each spelling Windows takes."""
        if not windows():
            self.skipTest("natively the opener is the program itself, as the name means")
        # what Wine's server would find there: the names (and other spellings that reach them)
        names = {"its standard streams": ["/dev/stdin", "/dev/stdout", "/dev/stderr", "/proc/self/fd/0",
                                          "/proc/thread-self/fd/0", "/dev/stdin."],
                 "one of its descriptors, its lock file among them": [f"/dev/fd/{n}" for n in range(10)],
                 "its own binary": ["/proc/self/exe", "/proc/thread-self/exe", "Z:\\proc\\self\\exe",
                                    "\\\\?\\unix\\proc\\self\\exe", "/PROC/SELF/EXE", "/proc/./self/exe",
                                    "/proc/self/task/../exe", "/proc/self/exe."],
                 # (its command line, /proc/self/cmdline: the case of a file that measures zero)
                 "its lock file, environment and status": ["/proc/self/cwd/lock", "/proc/self/environ",
                                                           "/proc/self/stat"],
                 "its mounts and network, by links into /proc/self": ["/proc/mounts", "/proc/net/dev"],
                 "its controlling terminal": ["/dev/tty"]}
        for found, listed in names.items():
            for name in listed:
                with self.subTest(name=name, found=found):
                    self.assert_failure(run([name]), name, NOT_A_DISK_FILE)
        for name in ("/proc/self", "/proc/thread-self", "/dev/fd"):
            with self.subTest(name=name, found="a folder of its own"):
                self.assert_failure(run([name]), name, os.strerror(errno.EISDIR),
                                    windows_error=ERROR_DIRECTORY_NOT_SUPPORTED)

    def test_descriptor_of_a_process_named_by_its_number(self):
        """/proc/PID/fd/N names the same file for every opener (Wine's server
        too): not refused, its file's digest."""
        data = b"held open by the test\n"
        with open(self.file("held", data), "rb") as held:
            name = f"/proc/{os.getpid()}/fd/{held.fileno()}"
            self.assert_digest(run([name]), oracle(data))


class Failures(ProgramTest):
    def test_paths_that_cannot_be_read(self):
        missing = os.path.join(self.dir, "nosuch.txt")
        # A directory fails its read in the file system's own way (ext4:
        # "Is a directory"; tmpfs: "Invalid argument" at the sized read's
        # seek), so it is tried on tmpfs too, wherever the temporary folder is.
        with open("/proc/self/mounts") as f:
            shm = next(("/dev/shm" for line in f if line.split()[1:3] == ["/dev/shm", "tmpfs"]), None)
        on_tmpfs = []
        if shm is not None:
            folder = tempfile.mkdtemp(prefix="varnel-cli-", dir=shm)
            self.addCleanup(os.rmdir, folder)
            os.chmod(folder, 0o755)
            on_tmpfs = [("directory on tmpfs", folder, errno.EISDIR, ERROR_DIRECTORY_NOT_SUPPORTED)]
        cases = [
            ("missing file", missing, errno.ENOENT, ERROR_FILE_NOT_FOUND),
            ("missing folder", os.path.join(self.dir, "nosuch", "file"), errno.ENOENT, ERROR_PATH_NOT_FOUND),
            ("empty path", "", errno.ENOENT, None),
            ("directory", self.dir, errno.EISDIR, ERROR_DIRECTORY_NOT_SUPPORTED),
            *on_tmpfs,
            ("name too long", os.path.join(self.dir, "n" * 300), errno.ENAMETOOLONG, None),
        ] + [(f"missing {name}", os.path.join(self.dir, "no " + name), errno.ENOENT, ERROR_FILE_NOT_FOUND)
             for name in NON_LATIN_NAMES]
        for label, path, error, windows_error in cases:
            with self.subTest(label):
                self.assert_failure(run([path]), path, os.strerror(error), windows_error=windows_error)
        if shm is None:
            self.skip_for_want("a tmpfs at /dev/shm, for a directory there")

    def test_kernel_file_that_cannot_seek_to_its_end(self):
        """/proc/cpuinfo: a regular file to stat, of size 0, that cannot seek
        to its end. Under Wine it measures 0 bytes and delivers more."""
        if OPTIONS.emulator and not windows():
            self.skipTest("qemu puts a /proc/cpuinfo of its own in place of the kernel's")
        result = run(["/proc/cpuinfo"])
        if windows():
            self.assert_failure(result, "/proc/cpuinfo", "file reports a size of 0 but is not empty")
        elif OPTIONS.loader == "sized":
            self.assert_failure(result, "/proc/cpuinfo", os.strerror(errno.EINVAL))
        else:
            # (its content moves from read to read: no oracle line to compare)
            self.assertEqual((result.returncode, result.stderr, len(result.stdout)), (0, b"", 89))

    def test_file_held_open_without_sharing(self):
        if not windows():
            self.skipTest("share modes are Windows'")
        path = self.file("locked.txt", b"abc")
        holder = subprocess.Popen(command("hold", path, program=OPTIONS.windows_helper),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            self.assert_failure(run([path]), path, windows_error=ERROR_SHARING_VIOLATION)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()

    def test_names_that_lost_a_character_on_the_way(self):
        """A name Windows cannot give as it is never yields another file's
        line: the file is opened by the name in UTF-16, and a name that
        reached the program holding U+FFFD is refused."""
        if not windows():
            self.skipTest("names that reach the program through UTF-16 are Windows'")
        # Wine gives each byte of a Linux name that is not UTF-8 as U+FFFD,
        # so these two reach the program as one name
        self.file(b"bad-\xff", b"abc")
        for name in (b"bad-\xfd", b"bad-\xff"):
            with self.subTest(name=name):
                result = run_command(command(os.fsdecode(name)), cwd=self.dir)
                self.assert_failure(result, "bad-\ufffd", windows_error=ERROR_NO_UNICODE_TRANSLATION)
        # An unpaired surrogate, which only a UTF-16 command line carries: its
        # UTF-8 form names this file. (Wine makes no file of such a name.)
        self.file("lone-\ufffd.txt", b"abc")
        helper = command("lone", "Z:" + OPTIONS.program.replace("/", "\\"), program=OPTIONS.windows_helper)
        result = run_command(helper, cwd=self.dir)
        self.assert_failure(result, "lone-\ufffd.txt", windows_error=ERROR_FILE_NOT_FOUND)

    def test_names_with_control_bytes_stay_on_one_line(self):
        """Each form of the shown name once, from the command line to the
        line; the unit tests hold the quoting of every byte."""
        names = {
            "newline": b"no\nsuch",
            "escape sequence": b"red \x1b[31m text",
            "single quote alone": b"it's",
            "backslash alone": b"back\\slash",
            "UTF-8 with a control byte": "\u65e5\u672c\t\u8a9e".encode(),
            # U+009B, the 8-bit control sequence introducer, in UTF-8
            "C1 control sequence introducer": b"x\xc2\x9b31mRED",
        }
        for label, name in names.items():
            with self.subTest(label):
                # a relative name that does not exist, so the line shows it as given
                result = run_command(command(os.fsdecode(name)), cwd=self.dir)
                line = self.error_line(result, f"{OPTIONS.name}: cannot read ")
                self.assertIsNone(CONTROL.search(line), line)
                shown, separator, reason = line.rpartition(": ")
                self.assertTrue(separator, line)
                # no such file; Windows refuses a control character in a
                # name, and a backslash divides folders there
                self.assert_reason(reason, os.strerror(errno.ENOENT),
                                   (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME))
                if shown.startswith("$'"):
                    # the shell form: bash must read it back to the very bytes
                    back = subprocess.run(["bash", "-c", "printf %s " + shown], stdout=subprocess.PIPE,
                                          check=True).stdout
                    self.assertEqual(back, name, shown)
                else:
                    self.assertEqual(shown, f"'{os.fsdecode(name)}'")

    def test_file_without_read_permission(self):
        if windows():
            self.skipTest("Wine runs the program as the same user")
        path = self.file("secret", b"abc")
        os.chmod(path, 0)
        program, prefix = OPTIONS.program, []
        if os.geteuid() == 0:
            # root reads anything: run as nobody, from a copy nobody can reach
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                self.skip_for_want("setpriv is needed to drop root")
            program = os.path.join(self.dir, os.path.basename(OPTIONS.program))
            shutil.copy2(OPTIONS.program, program)
            os.chmod(program, 0o755)
            prefix = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]
        result = run_command([*prefix, *command(path, program=program)])
        self.assert_failure(result, path, os.strerror(errno.EACCES))

    def test_standard_output_that_cannot_be_written(self):
        # Wine hands the program /dev/full as a file whose writes fail, as a
        # full disk's would on Windows
        path = self.file("abc", b"abc")
        with open("/dev/full", "wb") as full:
            result = run([path], stdout=full)
        self.assert_failure(result, None, os.strerror(errno.ENOSPC),
                            what="cannot write the digest to standard output", windows_error=ERROR_DISK_FULL)

    def test_standard_output_a_pipe_whose_reader_has_gone(self):
        """`PROGRAM FILE | true` with true gone first: on Linux SIGPIPE ends
        the program without a word (status 141 in a shell); Windows has no
        such signal, and the failed write is reported as any other."""
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run([self.file("abc", b"abc")], stdout=writer)
        finally:
            os.close(writer)
        if windows():
            self.assert_failure(result, None, what="cannot write the digest to standard output",
                                windows_error=(ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED))
        else:
            self.assertEqual(result.returncode, -signal.SIGPIPE, result.stderr)
            self.assertEqual(result.stderr, b"")
            SEEN.add("141 signal")

    def test_not_enough_memory(self):
        if OPTIONS.emulator or OPTIONS.wrapper or OPTIONS.sanitized:
            # qemu reserves the guest's address space up front
            self.skipTest("an address-space limit needs the plain native program: not valgrind, sanitizers or qemu")
        big = self.file("big", b"\x5a" * (64 << 20))
        limit = 48 << 20  # room to start and to read a small file, not to hold the big one

        def lower_limit():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        # (and what a small file needs fits in it)
        self.assert_digest(run([self.file("small", b"abc")], preexec_fn=lower_limit), ABC_LINE)
        self.assert_failure(run([big], preexec_fn=lower_limit), big, os.strerror(errno.ENOMEM))


class ReadFaults(ProgramTest):
    """Reads that go wrong part way, made so by a preloaded read(2)."""

    def setUp(self):
        if not OPTIONS.fault_library:
            self.skip_for_want("needs the read-fault library (--fault-library)")
        super().setUp()

    def test_failures_the_system_gives_no_reason_for(self):
        """A step that fails with errno 0 is named by the program itself."""
        if windows():
            self.skipTest("the fault library fails Linux calls, and Wine's stand between them and the program")
        path = self.file("no-reason", b"abc" * 3000)
        # (fault kind, bytes delivered first, the reason, what failed)
        cases = [("silent-open", 0, "cannot open", "cannot read"),
                 ("silent-fstat", 0, "cannot get its status", "cannot read"),
                 ("silent-read", 0, "read error", "cannot read"),
                 ("silent-read", 4096, "read error", "cannot read"),
                 ("silent-write", 0, "write error", "cannot write the digest to standard output")]
        if OPTIONS.loader == "sized":
            cases.append(("silent-lseek", 0, "cannot measure", "cannot read"))
        for kind, after, reason, what in cases:
            with self.subTest(kind=kind, after=after):
                result = self.run_with_fault(path, after, kind)
                self.assert_failure(result, None if what != "cannot read" else path, reason, what=what)

    def test_reads_that_fail_or_end_early(self):
        """A read that fails, also one whose file then reports its end, as an
        empty file's would: asked again, a file that failed its first read
        is not to be taken for an empty one. And a file that delivers fewer
        bytes than it measured."""
        data = random.Random(7).randbytes(300_000)
        path = self.file("failing", data)
        cases = [("eio", after) for after in (0, 1, 8191, 8192, 150_000, len(data) - 1)]
        cases += [("eio-then-eof", after) for after in (0, 8192, len(data) - 1)]
        cases += [("eof", after) for after in (0, len(data) - 1)]
        for kind, after in cases:
            with self.subTest(kind=kind, after=after):
                result = self.run_with_fault(path, after, kind)
                if kind == "eof" and OPTIONS.loader == "stream":
                    # a stream has no size to fall short of: what arrived is the content
                    self.assert_digest(result, oracle(data[:after]))
                elif kind == "eof":
                    self.assert_failure(result, path, "file shrank while being read")
                elif windows() and kind == "eio-then-eof":
                    # Wine reads once more after a read that failed, and
                    # gives the program that read's end of file: the .exe is
                    # told of no failure, only of fewer bytes than it measured
                    self.assert_failure(result, path)
                    self.assertIn(result.stderr.decode("utf-8").rstrip("\r\n").rsplit(": ", 1)[1],
                                  (windows_message(ERROR_NOT_READY), "file shrank while being read"))
                else:
                    self.assert_failure(result, path, os.strerror(errno.EIO), windows_error=ERROR_NOT_READY)

    def test_file_changed_by_another_writer_while_being_read(self):
        """Truncated or appended to; also with times that do not move (the
        fault library gives them so, as a file system too coarse to see the
        change), where the size alone shows it. Or a page rewritten with the
        size unchanged: only the times show it. With its modification time
        put back only the change time does; within one second only the
        nanoseconds do."""
        data = random.Random(9).randbytes(200_000)
        # (kind, bytes delivered first, the fault library's settings)
        cases = [(kind, after, {"VARNEL_FAULT_TIMES": times}) for times in ("", "frozen")
                 for kind in ("truncate", "append") for after in (0, 8192, 150_000)]
        # (where the page is written: behind the reader, ahead of it, and the file's last bytes)
        cases += [(kind, after, {"VARNEL_FAULT_OFFSET": str(offset), "VARNEL_FAULT_TIMES": times})
                  for kind, times in (("rewrite", ""), ("rewrite-keep-mtime", ""), ("rewrite", "same-second"))
                  for after, offset in ((0, 4096), (8192, 0), (8192, 100_000), (150_000, 196_608))]
        for number, (kind, after, settings) in enumerate(cases):
            with self.subTest(kind=kind, after=after, **settings):
                path = self.file(f"changed-{number}", data)  # each case changes its own file
                before = os.stat(path)
                result = self.run_with_fault(path, after, kind, **settings)
                if kind == "truncate" and OPTIONS.loader == "sized":
                    # its short read shows the change first
                    self.assert_failure(result, path, "file shrank while being read")
                else:
                    self.assert_failure(result, path, "file changed while being read")
                if kind == "rewrite-keep-mtime":
                    # (else the case is the plain rewrite's)
                    self.assertEqual(os.stat(path).st_mtime_ns, before.st_mtime_ns, "the time was not put back")

    def test_memory_that_runs_out_in_the_last_copy(self):
        """The stream copy ends by copying all it gathered into the caller's
        string, after the file's last read: an allocation that fails there
        is reported as memory that ran out, as one during the copy is."""
        if OPTIONS.loader != "stream":
            self.skipTest("only the stream copy copies what it read once more")
        if OPTIONS.sanitized or OPTIONS.wrapper:
            self.skipTest("valgrind's and the sanitizers' allocators take over operator new: no malloc to fail")
        data = random.Random(12).randbytes(1 << 20)
        path = self.file("copied-at-the-end", data)
        self.assert_failure(self.run_with_fault(path, 0, "nomem-at-end"), path, os.strerror(errno.ENOMEM))

    def test_reads_ask_for_at_most_a_gibibyte(self):
        """On Windows every read reaches the C runtime's _read, whose count is
        32 bits: the sized read asks for 1 GiB at most. The counts are seen
        through the fault library (under Wine, as Wine's reads of the file),
        in a sparse file whose delivery ends early, so nothing near that size
        is read or touched."""
        if OPTIONS.loader != "sized":
            self.skipTest("the stream copy asks for its own buffer's size")
        size = 3 << 29  # 1.5 GiB: past the cap, short of 2 GiB
        path = os.path.join(self.dir, "sparse")
        with open(path, "wb") as f:
            f.truncate(size)
        log = os.path.join(self.dir, "read-counts")
        result = self.run_with_fault(path, 4096, "eof", VARNEL_FAULT_LOG=log)
        no_memory = windows_message(ERROR_NOT_ENOUGH_MEMORY) if windows() else os.strerror(errno.ENOMEM)
        if result.returncode == 1 and no_memory and no_memory.encode() in result.stderr:
            self.skip_for_want("1.5 GiB of address space to hold the file", memory=True)
        self.assert_failure(result, path, "file shrank while being read")
        with open(log) as f:
            counts = [int(line) for line in f]
        self.assertLessEqual(max(counts), 1 << 30, counts)
        # (else the counts seen are not the program's, and one past the cap would go unseen)
        self.assertGreater(max(counts), 1 << 29, f"no large read was asked for: {counts}")


def processes_on_terminal(device):
    """The processes whose controlling terminal is device (an st_rdev)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()  # what follows the command's name
            except OSError:
                continue  # it ended meanwhile
            if int(fields[4]) == device:  # tty_nr
                found.append(int(entry))
    return found


class Console(ProgramTest):
    """What a user at a console reads: the program under Wine inside a real
    terminal (tmux), its screen read back."""

    def setUp(self):
        if not windows():
            self.skipTest("a console that converts text is Windows'")
        if shutil.which("tmux") is None:
            self.skip_for_want("tmux is needed for a terminal")
        super().setUp()

    def on_console(self, argv, redirect=None):
        """The terminal's screen after argv ran in it, and its exit status.
        redirect, (1 or 2, path), sends that stream to a file instead."""
        folder = tempfile.mkdtemp(dir=self.dir)  # a terminal of its own for each run
        socket = os.path.join(folder, "tmux.socket")
        script = os.path.join(folder, "on-console.sh")
        to_file = f" {redirect[0]}>{shlex.quote(redirect[1])}" if redirect else ""
        with open(script, "w") as f:
            f.write(f"{shlex.join(argv)}{to_file}\nstatus=$?\necho\necho \"console-done-$status\"\nexec sleep 600\n")
        # The terminal and Wine both take the locale's character set.
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        tmux = ["tmux", "-u", "-S", socket]

        def ask(*args):
            return subprocess.run([*tmux, *args], env=env, check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")

        ask("new-session", "-d", "-x", "300", "-y", "40", "sh", script)
        try:
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                screen = ask("capture-pane", "-p", "-J")
                match = re.search(r"^console-done-(\d+)$", screen, re.M)
                if match:
                    break
                time.sleep(0.2)
            else:
                self.fail(f"the program did not finish on the console: {screen}")
            # Wine's console host (conhost.exe) draws the program's lines and
            # can still be drawing them when the program has ended and the
            # shell's mark is shown: the screen is read once the terminal
            # holds only the script's last command.
            device = os.stat(ask("display-message", "-p", "#{pane_tty}").strip()).st_rdev
            while len(processes_on_terminal(device)) > 1 and time.monotonic() < deadline:
                time.sleep(0.1)
            return ask("capture-pane", "-p", "-J"), int(match[1])
        finally:
            subprocess.run([*tmux, "kill-server"], env=env, stderr=subprocess.DEVNULL)

    def test_each_stream_on_the_console_or_in_a_file(self):
        """Each line reaches its own stream whichever of the two is the
        console: the screen shows what stays there, the file holds the rest;
        and names show on the console as they are. (Wine's console shows a
        character beyond the BMP, such as an emoji, as two replacement
        characters, so none is among them.)"""
        abc = self.file("abc", b"abc")
        names = ["nosuch.txt", "caf\u00e9.txt", *[n for n in NON_LATIN_NAMES if all(ord(c) < 0x10000 for c in n)]]
        missing = {name: os.path.join(self.dir, "no " + name) for name in names}
        error = {name: f"{OPTIONS.name}: cannot read '{path}': {windows_message(ERROR_FILE_NOT_FOUND)}"
                 for name, path in missing.items()}
        # (case, path, stream sent to the file, status, line on the screen, line in the file)
        cases = [
            ("digest, standard output to a file", abc, 1, 0, None, ABC_LINE),
            ("digest, standard error to a file", abc, 2, 0, ABC_LINE, None),
            ("failure, standard error to a file", missing["nosuch.txt"], 2, 1, None, error["nosuch.txt"]),
        ] + [(f"failure, standard output to a file: {name}", missing[name], 1, 1, error[name], None) for name in names]
        for number, (label, path, stream, status, on_screen, in_file) in enumerate(cases):
            with self.subTest(label):
                target = os.path.join(self.dir, f"stream-{number}.txt")
                screen, got = self.on_console(command(path), redirect=(stream, target))
                self.assertEqual(got, status, screen)
                shown = [line for line in screen.splitlines() if line.strip() and not line.startswith("console-done-")]
                self.assertEqual(shown, [on_screen] if on_screen else [], screen)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), in_file.encode() + line_end() if in_file else b"")


LARGE_MARKER = b"a marker in the middle"


def large_file(folder, size):
    """A sparse file of size bytes with a marker in the middle, and its oracle
    line, both made once in folder and kept there for every program's run."""
    path = os.path.join(folder, f"sparse-{size}")
    line_path = path + ".sha512"
    try:
        with open(line_path) as f:
            line = f.read()
        made = os.path.getsize(path) == size and os.path.getmtime(line_path) >= os.path.getmtime(path)
    except OSError:
        made = False
    if not (made and line):
        os.makedirs(folder, exist_ok=True)
        with open(path, "wb") as f:
            f.truncate(size)
            f.seek(size // 2)
            f.write(LARGE_MARKER)
        line = oracle_of_file(path)
        # whole or not at all: a run stopped half way leaves no line behind
        with tempfile.NamedTemporaryFile("w", dir=folder, prefix=".sha512-", delete=False) as f:
            f.write(line)
        os.replace(f.name, line_path)
    return path, line


class LargeFile(ProgramTest):
    def need_memory(self, size, need):
        """Skips the case, for want of memory, unless need bytes are free for
        its file of size bytes."""
        with open("/proc/meminfo") as f:
            free = next((int(line.split()[1]) * 1024 for line in f if line.startswith("MemAvailable:")), 0)
        if free < need:
            self.skip_for_want(f"a file of {size} bytes needs {need / (1 << 30):.1f} GiB of free memory; "
                               f"{free / (1 << 30):.1f} GiB is available", memory=True)

    def test_sparse_files_beyond_two_and_four_gibibytes(self):
        for size in OPTIONS.large_sizes:
            with self.subTest(size=size):
                # The sized read holds the file once; the stream copy peaks
                # at twice the file (measured: 4.0 GiB for 2 GiB).
                self.need_memory(size, size * (1 if OPTIONS.loader == "sized" else 2) + (512 << 20))
                path, expected = large_file(OPTIONS.large_files, size)
                self.assert_digest(run([path]), expected)

    def test_file_beyond_one_read_that_grows_while_being_read(self):
        """The sized read fills its buffer in reads of at most 1 GiB, each
        asking for what is left of it: a file of 1.5 GiB that another writer
        appends to during the first read gives no digest, and its second
        read does not run past the buffer. (Sparse, in the test's folder: it
        costs nothing to make, and the append changes it.)"""
        if OPTIONS.loader != "sized":
            self.skipTest("the stream copy has no size to read by")
        if not OPTIONS.fault_library:
            self.skip_for_want("needs the read-fault library (--fault-library)")
        size = 3 << 29
        self.need_memory(size, size + (512 << 20))
        path = os.path.join(self.dir, "growing")
        with open(path, "wb") as f:
            f.truncate(size)
        # half way through the first read, as a writer would
        result = self.run_with_fault(path, 1 << 29, "append")
        self.assert_failure(result, path, "file changed while being read")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", default="", help="the program under test")
    parser.add_argument("--name", default="", help="the name it gives itself in messages")
    parser.add_argument("--loader", choices=("stream", "sized"),
                        help="stream: digests whatever a pipe delivers; sized: needs a file it can measure")
    parser.add_argument("--os", choices=("linux", "windows"), default="linux", help="what the program is built for")
    parser.add_argument("--emulator", action="append", default=[],
                        help="command that runs the program (Wine, qemu), one --emulator=ARG per argument")
    parser.add_argument("--wrapper", action="append", default=[],
                        help="command the program runs under (valgrind), one --wrapper=ARG per argument")
    parser.add_argument("--windows-helper", default="", help="tests/support/win_helper.exe, for Windows' own texts")
    parser.add_argument("--fault-library", default="", help="the read-fault library to preload")
    parser.add_argument("--sanitized", action="store_true", help="the program is built with sanitizers")
    parser.add_argument("--language", default="",
                        help="a locale such as de_DE.UTF-8 that every run takes: Windows' messages in its language")
    parser.add_argument("--large", action="store_true", help="run only the tests of files of gibibytes")
    parser.add_argument("--large-sizes", default=str((1 << 31) + 3), help="comma-separated sizes for --large")
    parser.add_argument("--large-files", default=tempfile.gettempdir(), help="where --large keeps its files")
    parser.add_argument("--make-large", action="store_true", help="only make the --large files and their lines")
    parser.add_argument("--record", default="", help="after a run that passed, write what the cases saw here (JSON)")
    parser.add_argument("tests", nargs="*", help="only these tests: CLASS or CLASS.METHOD, as unittest "
                        "(Failures, Digests.test_missing_path)")
    OPTIONS = parser.parse_args()
    OPTIONS.large_sizes = [int(size) for size in OPTIONS.large_sizes.split(",")]
    if OPTIONS.make_large:
        for size in OPTIONS.large_sizes:
            print(*large_file(OPTIONS.large_files, size))
        return
    if not (OPTIONS.program and OPTIONS.name and OPTIONS.loader):
        parser.error("--program, --name and --loader are needed")
    OPTIONS.program = os.path.abspath(OPTIONS.program)
    if OPTIONS.language:
        if not windows():
            parser.error("--language is for Windows' messages")
        # Wine gives a locale it has no words for, or one this machine has
        # not generated (LANG falls back to C), its English ones: the
        # language counts only when Windows' words differ from those.
        os.environ.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        english = windows_message(ERROR_FILE_NOT_FOUND)
        os.environ.update(LANG=OPTIONS.language, LC_ALL=OPTIONS.language)
        windows_message.cache_clear()
        if windows_message(ERROR_FILE_NOT_FOUND) == english:
            exit_for_want(f"{OPTIONS.name} in {OPTIONS.language}", "the system's messages are English there "
                          "(is the locale generated? scripts/deps.bash test makes it)")
    loader = unittest.TestLoader()
    if OPTIONS.tests:
        # (a name that is no test fails the run as a test that errs)
        suite = unittest.TestSuite(loader.loadTestsFromName(name, sys.modules[__name__]) for name in OPTIONS.tests)
    else:
        cases = (LargeFile,) if OPTIONS.large else (Digests, NativeInputs, Failures, ReadFaults, Console)
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases)
    # Every case's folder inside one, removed however the run ends: SIGTERM
    # (the test command's stop) raises as Ctrl-C does.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    with tempfile.TemporaryDirectory(prefix="varnel-cli-") as top:
        os.chmod(top, 0o755)  # an unprivileged user has to get in
        tempfile.tempdir = top
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if OPTIONS.record:
        with open(OPTIONS.record, "w") as f:
            json.dump({"name": OPTIONS.name, "seen": sorted(SEEN)}, f, indent=1)
    # Cases this platform cannot have (skipped by design, not for want of
    # something): named, so a summary can list them.
    wanting = {reason.split(":", 1)[0] for reason in WANTING}
    for test, reason in result.skipped:
        name = test.id().rsplit(".", 1)[-1]
        if name.split(" ", 1)[0] not in wanting:
            print(f"SKIPPED BY DESIGN: {OPTIONS.name} {name}: {reason}")
    if WANTING:
        # Something this machine lacks kept a case from running: CTest shows
        # the run as skipped (SKIP_RETURN_CODE), not as passed.
        for reason in sorted(set(WANTING)):
            print(f"SKIPPED: {OPTIONS.name} {reason}")
        sys.exit(SKIP_STATUS)
    sys.exit(0)


if __name__ == "__main__":
    main()
