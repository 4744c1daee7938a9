"""python3 -m release make SOURCE STAGED FOLDER (release/make.py)."""
import sys

from release import make

if sys.argv[1:2] != ["make"]:
    sys.exit("usage: python3 -m release make SOURCE STAGED FOLDER")
make.main(sys.argv[2:])
