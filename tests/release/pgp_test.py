"""release/pgp.bash with throwaway keys: it signs at the time given, or at
the key's making when the key is younger, the same bytes for the same key
and time, in both modes; exactly, even at the very second it starts (gpg
lets the clock run on when the time it is given is the clock's own) with gpg
made slow by a passphrase given late through a pipe."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

RELEASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "release")
TOPS, HOMES = [], []


def stop_agents():
    for home in HOMES:
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env={**os.environ, "GNUPGHOME": home})


def interrupted(number, _frame):
    """Ctrl-C or SIGTERM: the gpg-agents end with the test (unittest runs no
    clean-up when interrupted, and an agent runs on, detached)."""
    stop_agents()
    for top in TOPS:
        shutil.rmtree(top, ignore_errors=True)
    os._exit(128 + number)


class Pgp(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        TOPS.append(self.top)
        self.addCleanup(shutil.rmtree, self.top)
        self.addCleanup(stop_agents)
        subprocess.run(["bash", os.path.join(RELEASE, "test-keys.bash"), os.path.join(self.top, "keys")], check=True,
                       capture_output=True)
        self.key = os.path.join(self.top, "keys", "release-secret.asc")
        colons = self.gpg(self.home(), "--with-colons", "--show-keys", self.key).stdout.decode()
        self.made = int(re.search(r"^sec:[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):", colons, re.M).group(1))

    def home(self):
        home = tempfile.mkdtemp(dir=self.top)
        os.chmod(home, 0o700)
        HOMES.append(home)
        return home

    def gpg(self, home, *args, **more):
        return subprocess.run(["gpg", "--batch", "--quiet", *args], env={**os.environ, "GNUPGHOME": home},
                              capture_output=True, check=True, **more)

    def pgp(self, home, *args, **settings):
        return subprocess.run(["bash", os.path.join(RELEASE, "pgp.bash"), *args], env={**os.environ, "GNUPGHOME": home, **settings},
                              capture_output=True, text=True)

    def signed(self, epoch, mode, late=0):
        """The signature of a file at the epoch, by a fresh import of the key;
        LATE: the seconds gpg waits, once started, for the (empty)
        passphrase, read from a pipe, before it can sign."""
        home = self.home()
        self.gpg(home, "--import", self.key)
        data = os.path.join(self.top, "data")
        with open(data, "w") as f:
            f.write("the sums\n")
        out = os.path.join(home, "out")
        settings = {}
        if late:
            pipe = os.path.join(home, "passphrase")
            os.mkfifo(pipe)
            settings["VARNEL_SIGNING_PASSPHRASE_FILE"] = pipe

            def give_late():
                with open(pipe, "w") as f:  # (once gpg has opened it)
                    time.sleep(late)
                    f.write("\n")
            threading.Thread(target=give_late, daemon=True).start()
        done = self.pgp(home, "sign", str(epoch() if callable(epoch) else epoch), mode, data, out, **settings)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, "rb") as f:
            return f.read(), home

    def created(self, home, signature, mode):
        """When gpg, verifying the signature, says it was made."""
        path = os.path.join(home, "signature")
        with open(path, "wb") as f:
            f.write(signature)
        given = [path, os.path.join(self.top, "data")] if mode == "detach" else [path]
        status = self.gpg(home, "--status-fd", "1", "--verify", *given).stdout.decode()
        return int(re.search(r"^\[GNUPG:\] VALIDSIG [0-9A-F]+ [0-9-]+ ([0-9]+) ", status, re.M).group(1))

    def test_the_signing_time(self):
        for what, epoch, expected in (("a key younger than the epoch", self.made + 86400, self.made + 86400),
                                      ("a key made after the epoch", self.made - 86400, self.made)):
            for mode in ("detach", "clear"):
                with self.subTest(what, mode=mode):
                    one, home = self.signed(epoch, mode)
                    two, _ = self.signed(epoch, mode)
                    self.assertEqual(one, two)
                    self.assertEqual(self.created(home, one, mode), expected)

    def test_the_signing_time_is_exact_when_it_is_now_and_gpg_is_slow(self):
        # (the time given is the clock's own second as gpg starts: at the
        # start of a second, so that the start stays within it)
        def now():
            time.sleep(1 - time.time() % 1)
            return int(time.time())
        for mode in ("detach", "clear"):
            with self.subTest(mode=mode):
                given = []
                one, home = self.signed(lambda: given.append(now()) or given[-1], mode, late=1.5)
                self.assertEqual(self.created(home, one, mode), given[0])

if __name__ == "__main__":
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    unittest.main()
