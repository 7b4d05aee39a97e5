#!/usr/bin/env python3
"""Fails when an include of the tree runs from a lower floor to a higher one.

The floors are listed in cmake/floors.txt, from the ground up. Every quoted include "FOLDER/..." of
a file under a floor must name its own floor or a lower one; bench/ (the PC side of the platform
seam) is reached only from bench/, tests/ and app/bench_*.cpp; one tool's folder never includes
another's. Prints every offending line and exits 1, else prints a summary and exits 0.

Usage: check_floors.py [SOURCE_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')
# Files of app/ that only the bench flavour compiles: they alone of the product may reach bench/.
BENCH_ONLY = re.compile(r'^app/bench_[^/]*\.cpp$')


def read_floors(source_dir):
    with open(os.path.join(source_dir, 'cmake', 'floors.txt'), encoding='utf-8') as f:
        return [line.strip() for line in f if line.strip() and not line.startswith('#')]


def folder_of(path):
    """The floor folder of a path and, under tools/, the tool's own folder."""
    parts = path.split('/')
    return parts[0], ('/'.join(parts[:2]) if parts[0] == 'tools' and len(parts) > 2 else parts[0])


def offence(path, target, rank):
    floor, unit = folder_of(path)
    target_floor, target_unit = folder_of(target)
    if target_floor not in rank:
        return None  # not a folder of the tree (a generated header's own path, say)
    if target_floor == 'bench' and floor not in ('bench', 'tests') and not BENCH_ONLY.match(path):
        return 'bench/ is the PC side of the platform seam: only bench/, tests/ and app/bench_*.cpp reach it'
    if rank[target_floor] > rank[floor]:
        return f'{floor}/ is below {target_floor}/'
    if floor == 'tools' and target_floor == 'tools' and unit != target_unit:
        return 'one tool never includes another'
    return None


def main():
    source_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    floors = read_floors(source_dir)
    rank = {name: i for i, name in enumerate(floors)}
    problems, checked = [], 0
    for floor in floors:
        top = os.path.join(source_dir, floor)
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), source_dir).replace(os.sep, '/')
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        checked += 1
                        why = offence(path, match.group(1), rank)
                        if why:
                            problems.append(f'{path}:{number}: #include "{match.group(1)}": {why}')
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) run against the floors ({" < ".join(floors)})')
        return 1
    print(f'{checked} includes follow the floors ({" < ".join(floors)})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
