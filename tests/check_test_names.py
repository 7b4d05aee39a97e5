#!/usr/bin/python3
"""Checks the names of every test of a build: each is at most 150 characters of printable ASCII,
with no print of a test's parameter in it (a value printed as "N-byte object <...>" carries
addresses that differ from build to build). Prints the offending names and exits 1.

Usage: tests/check_test_names.py BUILD_DIR
"""
import json
import re
import subprocess
import sys

LIMIT = 150
PRINTED_VALUE = re.compile(r"byte object|<[0-9A-F]{2}(-[0-9A-F]{2})+")


def main(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True,
                             check=True)
    names = [test["name"] for test in json.loads(listing.stdout)["tests"]]
    bad = [n for n in names
           if len(n) > LIMIT or not n.isascii() or not n.isprintable() or PRINTED_VALUE.search(n)]
    for name in bad:
        print("unreadable test name (%d characters): %s" % (len(name), name[:200]))
    print("%d test names, %d unreadable" % (len(names), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
