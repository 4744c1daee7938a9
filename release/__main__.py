"""python3 -m release settings WORK (release/settings.py), before anything
is built; python3 -m release make SOURCE STAGED FOLDER (release/make.py)."""
import sys

from release import make, settings

if sys.argv[1:2] == ["settings"]:
    settings.main(sys.argv[2:])
elif sys.argv[1:2] == ["make"]:
    make.main(sys.argv[2:])
else:
    sys.exit("usage: python3 -m release settings WORK | make SOURCE STAGED FOLDER")
