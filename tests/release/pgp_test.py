"""release/pgp.bash with a throwaway key: it signs at the time given, or at
the key's making when the key is younger, in both modes; exactly, even at
the very second it starts (gpg lets the clock run on when the time it is
given is the clock's own) with gpg made slow by a passphrase given late
through a pipe. (That the same key and time sign the same bytes,
release.reproducible holds: its two clones sign apart.)"""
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
HOMES = []


def stop_agents():
    for home in HOMES:
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env={**os.environ, "GNUPGHOME": home})


def interrupted(number, _frame):
    """Ctrl-C or SIGTERM: the gpg-agents end with the test (unittest runs no
    clean-up when interrupted, and an agent runs on, detached)."""
    stop_agents()
    for home in HOMES:
        shutil.rmtree(os.path.dirname(home), ignore_errors=True)
    os._exit(128 + number)


class Pgp(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        home = os.path.join(self.top, "gnupg")
        os.mkdir(home, 0o700)
        HOMES.append(home)
        self.addCleanup(shutil.rmtree, self.top)
        self.addCleanup(stop_agents)
        self.env = {**os.environ, "GNUPGHOME": home}
        subprocess.run(["bash", os.path.join(RELEASE, "test-keys.bash"), os.path.join(self.top, "keys")], check=True,
                       capture_output=True)
        self.gpg("--import", os.path.join(self.top, "keys", "release-secret.asc"))
        colons = self.gpg("--with-colons", "--list-secret-keys")
        self.made = int(re.search(r"^sec:[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):", colons, re.M).group(1))
        self.data = os.path.join(self.top, "data")
        with open(self.data, "w") as f:
            f.write("the sums\n")

    def gpg(self, *args):
        return subprocess.run(["gpg", "--batch", "--quiet", *args], env=self.env, capture_output=True, text=True,
                              check=True).stdout

    def pgp(self, *args, **settings):
        done = subprocess.run(["bash", os.path.join(RELEASE, "pgp.bash"), *args], env={**self.env, **settings},
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def signed_at(self, epoch, mode, late=0):
        """When gpg, verifying it, says a signature made at the epoch was
        made; LATE: the seconds gpg waits, once started, for the (empty)
        passphrase, read from a pipe, before it can sign."""
        out = tempfile.mktemp(dir=self.top)
        settings = {}
        if late:
            pipe = tempfile.mktemp(dir=self.top)
            os.mkfifo(pipe)
            settings["VARNEL_SIGNING_PASSPHRASE_FILE"] = pipe

            def give_late():
                with open(pipe, "w") as f:  # (once gpg has opened it)
                    time.sleep(late)
                    f.write("\n")
            threading.Thread(target=give_late, daemon=True).start()
        self.pgp("sign", str(epoch), mode, self.data, out, **settings)
        status = self.gpg("--status-fd", "1", "--verify", *([out, self.data] if mode == "detach" else [out]))
        return int(re.search(r"^\[GNUPG:\] VALIDSIG [0-9A-F]+ [0-9-]+ ([0-9]+) ", status, re.M).group(1))

    def test_the_signing_time(self):
        def now():
            # (the clock's own second as gpg starts: at the start of a
            # second, so that the start stays within it)
            time.sleep(1 - time.time() % 1)
            return int(time.time())
        # (what, the epoch given, the seconds gpg waits for its passphrase)
        for what, epoch, late in (("a key made before the epoch", lambda: self.made + 86400, 0),
                                  ("a key made after the epoch", lambda: self.made - 86400, 0),
                                  ("the epoch now, with gpg slow", now, 1.5)):
            for mode in ("detach", "clear"):
                with self.subTest(what, mode=mode):
                    given = epoch()
                    self.assertEqual(self.signed_at(given, mode, late), max(given, self.made))


if __name__ == "__main__":
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    unittest.main()
