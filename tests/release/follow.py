#!/usr/bin/python3
"""VERIFY.txt's steps as data (what `release/verify.py steps` prints), for
the release check to follow them as a user would:

  follow.py commands STEPS.json     the Linux commands, in order, one a line
  follow.py numbers STEPS.json      fails unless the numbered steps are 1, 2, ... n
  follow.py judge STEPS.json LOG    fails unless each command's output in LOG
                                    (as the check writes it: "$ COMMAND", then
                                    what it printed) is what its step says
  follow.py names STEPS.json        the files the checking steps' commands name
  follow.py windows STEPS.json      the Windows commands, one a line
  follow.py rebuild STEPS.json SCRIPT   the settings the one rebuild command
                                    that runs `bash SCRIPT` gives it, as written
"""
import json
import re
import sys

# The files a user downloads and checks, by the names the commands give them.
FILE_NAME = re.compile(r"[A-Za-z0-9_.+~-]+\.(?:tar\.gz|deb|zip|msi|spdx\.json|asc|sri|exe|dll)\b|SHA256SUMS\b")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def linux_commands(steps):
    return [c for step in steps if step["platform"] == "linux" for c in step["commands"]]


def outputs(log, commands):
    """What each command printed, from the log: the lines after its "$ " line."""
    found, current = [], None
    expected = iter(commands)
    for line in log.splitlines():
        if line.startswith("$ "):
            command = next(expected, None)
            if command is None or line[2:] != command["command"]:
                raise ValueError(f"the log runs `{line[2:]}` where the steps have "
                                 f"`{command['command'] if command else 'nothing more'}`")
            current = []
            found.append((command, current))
        elif current is not None:
            current.append(line)
    if len(found) != len(commands):
        raise ValueError(f"the log ran {len(found)} of the {len(commands)} commands")
    return found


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


def main(argv):
    if len(argv) < 2 or argv[0] not in ("commands", "numbers", "judge", "names", "windows", "rebuild"):
        print(__doc__, file=sys.stderr)
        return 2
    steps = load(argv[1])
    if argv[0] == "commands":
        for command in linux_commands(steps):
            print(command["command"])
    elif argv[0] == "rebuild":
        runs = f" bash {argv[2]}" if len(argv) > 2 else None
        found = [command["command"] for step in steps if step["platform"] == "rebuild"
                 for command in step["commands"] if runs and f" {command['command']}".find(runs) >= 0]
        if len(found) != 1:
            print(f"follow: {len(found)} rebuild commands run `bash {argv[2] if runs else '?'}`", file=sys.stderr)
            return 1
        print(f" {found[0]}".split(runs, 1)[0].strip())
    elif argv[0] == "windows":
        for step in steps:
            for command in step["commands"] if step["platform"] == "windows" else []:
                print(command["command"])
    elif argv[0] == "numbers":
        numbers = [step["number"] for step in steps if step["number"] is not None]
        if numbers != list(range(1, len(numbers) + 1)):
            print(f"follow: the steps are numbered {numbers}", file=sys.stderr)
            return 1
    elif argv[0] == "names":
        names = {name for step in steps if step["platform"] != "rebuild"
                 for command in step["commands"] for name in FILE_NAME.findall(command["command"])}
        for name in sorted(names):
            print(name)
    else:
        with open(argv[2], encoding="utf-8", errors="replace") as f:
            log = f.read()
        faults = [f"`{command['command']}` {why}" for command, printed in outputs(log, linux_commands(steps))
                  if (why := wrong(command, printed))]
        for fault in faults:
            print(f"follow: {fault}", file=sys.stderr)
        return 1 if faults else 0
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"follow: {error}")
