#!/usr/bin/env python3
"""Fails when product code spells a value of a shared record privately.

The coded fields of the shared records have their values named once, beside the record (the enums
and constants of the RECORD_HEADERS). Two things then count as a private copy:

- a constant of another file whose name spells one of those values ("kBandSatellite" beside
  BAND_SATELLITE, "kFilterAll" beside POL_FILTER_ALL) defined with a number;
- a coded field of a record (CODED_FIELDS) compared with, set to, stepped by or switched over a
  bare number.

The coded fields that have their enum type (core/record_code.h) are guarded by the compiler as
well: it refuses them a bare number set, compared or passed (tests/record_codes_test.py); the
coded fields of CODED_FIELDS all have theirs. This check keeps what the compiler cannot see: a
private constant that respells a value, and a switch over a coded field with numbered cases (a case
label takes a number); a coded field added as a plain integer is caught here until it has its type.

Only product floors are read (not bench/ nor tests/). Prints every offending line and exits 1, else
prints a summary and exits 0.

Usage: check_record_values.py [SOURCE_DIR]
"""
import itertools
import os
import re
import sys

RECORD_HEADERS = ('core/channel.h', 'core/config.h', 'core/lnb_state.h')
PRODUCT = ('app', 'core', 'frontend', 'gui', 'measure', 'player', 'protobuf', 'records', 'remote', 'tools')
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')

# The coded fields, by the expression that reaches them: the configuration record through
# `config` or `config_seen()`, a channel record through a name that says it is one, the LNB supply state record.
CHANNEL = r'\b(?:\w*channel\w*|ch|c)(?:\[[^\]]*\])?\s*(?:\.|->)\s*'
CODED_FIELDS = [
    r'\bconfig(?:_seen\(\))?\s*\.\s*(?:band|mode|pol_filter|admode|ter_network|standard|cable_standard|lnb_type|lnb_ter'
    r'|lnb_sat|sat_freq_display|analog_standard|bw|echo_units)\b',
    CHANNEL + r'(?:kind|standard|satellite|polarisation|constellation)\b',
    r'\blnb_record\s*\.\s*mode\b',
]
FIELD = '(?:' + '|'.join(CODED_FIELDS) + ')'
NUMBER = r'-?(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b'
BARE_USES = [
    re.compile(FIELD + r'\s*(?:==|!=|<=|>=|<(?!<)|>(?!>)|\+=|-=|=(?!=))\s*' + NUMBER),
    re.compile(NUMBER + r'\s*(?:==|!=)\s*' + FIELD),
]
SWITCH = re.compile(r'\bswitch\s*\(\s*' + FIELD + r'\s*\)')
CASE_NUMBER = re.compile(r'\bcase\s+' + NUMBER + r'\s*:')
COMMENT = re.compile(r'//.*$')
STRING = re.compile(r'"(?:\\.|[^"\\])*"')
ENUMERATOR = re.compile(r'^\s*(?:inline\s+constexpr\s+\w+\s+)?([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)\s*=')


def camel(words):
    return 'k' + ''.join(w[:1] + w[1:].lower() for w in words)


def private_names(source_dir):
    """Every constant name that spells a record value: k + the value's words in camel case, whole
    or with leading words left out (two words at least, the last always kept)."""
    names = {}
    for header in RECORD_HEADERS:
        with open(os.path.join(source_dir, header), encoding='utf-8') as f:
            for line in f:
                match = ENUMERATOR.match(line)
                if not match:
                    continue
                value = match.group(1)
                words = value.split('_')
                head, last = words[:-1], words[-1]
                for size in range(1, len(head) + 1):
                    for kept in itertools.combinations(head, size):
                        names.setdefault(camel(list(kept) + [last]), value)
    return names


def code_of(line):
    return COMMENT.sub('', STRING.sub('""', line))


def check_file(path, lines, definition, names, problems):
    switch_depth = None  # brace depth inside a switch over a coded field
    depth = 0
    for number, raw in enumerate(lines, 1):
        line = code_of(raw)
        for match in definition.finditer(line):
            problems.append(f'{path}:{number}: {match.group(1)} copies {names[match.group(1)]}')
        for pattern in BARE_USES:
            for match in pattern.finditer(line):
                problems.append(f'{path}:{number}: a coded field with a bare number: {match.group(0).strip()}')
        if SWITCH.search(line):
            switch_depth = depth
        if switch_depth is not None and CASE_NUMBER.search(line):
            problems.append(f'{path}:{number}: a bare case over a coded field: {CASE_NUMBER.search(line).group(0)}')
        depth += line.count('{') - line.count('}')
        if switch_depth is not None and depth <= switch_depth and '}' in line:
            switch_depth = None


def main():
    source_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    names = private_names(source_dir)
    definition = re.compile(r'\b(' + '|'.join(sorted(names, key=len, reverse=True)) + r')\b\s*=\s*' + NUMBER)
    problems, checked = [], 0
    for floor in PRODUCT:
        for folder, _, files in os.walk(os.path.join(source_dir, floor)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), source_dir).replace(os.sep, '/')
                if path in RECORD_HEADERS:
                    continue
                with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                    check_file(path, f.readlines(), definition, names, problems)
                checked += 1
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} private spelling(s) of a record value; name it beside its record '
              f'({", ".join(RECORD_HEADERS)})')
        return 1
    print(f'{checked} files spell the record values by their names ({len(names)} names known)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
