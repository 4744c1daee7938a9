#!/usr/bin/python3
"""A release's VERIFY.txt steps (release/verify.py's, as data), followed as
a user follows them, for the release check:

  follow.py commands FOLDER [PLATFORM...]   the commands of those steps of the
                 release in FOLDER (download, linux, windows, rebuild; default
                 linux), in order, one a line
  follow.py text FOLDER   the VERIFY.txt those steps render
  follow.py run [--as UID] FOLDER COMMANDS WHERE LOG [VAR=VALUE...]   each line
                 of the file COMMANDS (the release's commands) as written, in
                 order, each in a shell of its own in WHERE, with a home of
                 its own and no settings but those given (as that user);
                 what each prints goes to LOG after its "$ " line. Fails at
                 the first that fails or prints other than its step says.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from release import verify


def steps(folder):
    """The release's record, and its steps."""
    with open(os.path.join(folder, "RELEASE.json"), encoding="utf-8") as f:
        r = json.load(f)
    return r, verify.steps(r)


def commands_of(folder, platforms=("linux",)):
    return [c for step in verify.as_data(steps(folder)[1]) if step["platform"] in platforms for c in step["commands"]]


def wrong(command, printed):
    """Why what the command printed is not what its step says, or None."""
    prints = command["prints"]
    if not prints:
        return None
    if "line" in prints and prints["line"] not in printed:
        return f"prints no line `{prints['line']}`"
    if "contains" in prints and not any(prints["contains"] in line for line in printed):
        return f"prints nothing with `{prints['contains']}`"
    if "every_line_ends" in prints:
        if not printed:
            return "prints nothing"
        other = [line for line in printed if not line.endswith(prints["every_line_ends"])]
        if other:
            return f"prints `{other[0]}`, which does not end with `{prints['every_line_ends']}`"
    return None


def run(folder, commands, where, log, settings, uid=None):
    known = {c["command"]: c for c in commands_of(folder, ("download", "linux", "windows", "rebuild"))}
    as_user = [] if uid is None else ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
    home = tempfile.mkdtemp()
    try:
        if uid is not None:
            os.chown(home, int(uid), int(uid))
        with open(commands, encoding="utf-8") as f, open(log, "w", encoding="utf-8") as out:
            for line in f.read().splitlines():
                out.write(f"$ {line}\n")
                out.flush()
                done = subprocess.run([*as_user, "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", f"HOME={home}",
                                       "LC_ALL=C.UTF-8", *settings, "bash", "-c", line], cwd=where,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                printed = done.stdout.decode(errors="replace")
                out.write(printed)
                why = f"exits with {done.returncode}" if done.returncode else wrong(known[line], printed.splitlines())
                if why:
                    return f"`{line}` {why}"
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return None


def main(argv):
    uid = None
    if argv[:1] == ["run"] and argv[1:2] == ["--as"]:
        uid, argv = argv[2], argv[:1] + argv[3:]
    if argv[:1] == ["commands"] and len(argv) > 1:
        for command in commands_of(argv[1], argv[2:] or ("linux",)):
            print(command["command"])
    elif argv[:1] == ["text"] and len(argv) == 2:
        sys.stdout.write(verify.render(*steps(argv[1])))
    elif argv[:1] == ["run"] and len(argv) >= 5:
        why = run(*argv[1:5], argv[5:], uid)
        if why:
            sys.exit(f"follow: {why}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"follow: {error}")
