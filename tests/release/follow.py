#!/usr/bin/python3
"""VERIFY.txt's steps as data (what `release/verify.py steps` prints), for
the release check to follow them as a user would:

  follow.py commands STEPS.json [PLATFORM...]   the commands of those steps
                                    (download, linux, windows, rebuild; default
                                    linux), in order, one a line
  follow.py judge STEPS.json LOG [PLATFORM...]   fails unless each command's
                                    output in LOG (as the check writes it:
                                    "$ COMMAND", then what it printed) is what
                                    its step says
  follow.py inside STEPS.json       the SHA-256 the Windows step gives each
                                    file inside the zip and the MSI: SUM  NAME
"""
import json
import sys

def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def commands_of(steps, platforms=("linux",)):
    return [c for step in steps if step["platform"] in platforms for c in step["commands"]]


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
    if len(argv) < 2 or argv[0] not in ("commands", "judge", "inside"):
        print(__doc__, file=sys.stderr)
        return 2
    steps = load(argv[1])
    if argv[0] == "commands":
        for command in commands_of(steps, argv[2:] or ("linux",)):
            print(command["command"])
    elif argv[0] == "inside":
        for command in commands_of(steps, ("windows",)):
            for name, sha256 in (command["prints"] or {}).get("sha256", {}).items():
                print(f"{sha256}  {name}")
    else:
        with open(argv[2], encoding="utf-8", errors="replace") as f:
            log = f.read()
        faults = [f"`{command['command']}` {why}" for command, printed
                  in outputs(log, commands_of(steps, argv[3:] or ("linux",)))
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
