#!/usr/bin/env python3
"""Fails when product code outside the gain owner writes the front end's gain state.

The attenuator, AGC index, satellite gain step, attenuator hold, settling pass and ADC clip flag of a
channel record are written by measure/front_end_gain.cpp alone; core/channel.cpp, the record's own
file, holds their reset value for a measurement reset. An assignment, an increment or a pointer
handed out to one of them anywhere else in the product folders is an offence. Prints every offending
line and exits 1, else prints a summary and exits 0. --self-test runs the check on its own table of
offences and innocent lines.

Usage: check_gain_owner.py [SOURCE_DIR] | --self-test
"""
import os
import re
import sys

FIELDS = r'(?:agc_index|attenuator|sat_gain_step|attenuator_hold|settling|adc_clip)'
WRITE = re.compile(r'(?:\.|->)' + FIELDS + r'\b\s*(?:=(?!=)|\+=|-=|\|=|&=|\+\+|--)'
                   r'|(?:\+\+|--)\s*\w+(?:\.|->)' + FIELDS + r'\b'
                   r'|(?<![&\w)\]])&(?!&)\s*\w+(?:\.|->)' + FIELDS + r'\b')
PRODUCT = ('app', 'core', 'frontend', 'gui', 'measure', 'player', 'protobuf', 'records', 'remote', 'tools')
OWNERS = {'measure/front_end_gain.cpp', 'core/channel.cpp'}
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')


def offending(line):
    code = line.split('//', 1)[0]
    return WRITE.search(code) is not None


def check(source_dir):
    found, files = [], 0
    for top in PRODUCT:
        for root, _, names in os.walk(os.path.join(source_dir, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(root, name), source_dir)
                if path in OWNERS:
                    continue
                files += 1
                with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        if offending(line):
                            found.append(f'{path}:{number}: {line.strip()}')
    for line in found:
        print('gain state written outside measure/front_end_gain.cpp: ' + line)
    print(f'{files} files read, {len(found)} writes of the gain state outside its owner')
    return 1 if found else 0


OFFENCES = [
    'ch.agc_index = 16;',
    'ch->attenuator = static_cast<uint8_t>(state);',
    'record.agc_index = copy.agc_index;',
    'ch.sat_gain_step += 2;',
    '++ch->settling;',
    'agc_index_read(&demod_front_end, &ch, &ch.agc_index);',
    'to.adc_clip=from.adc_clip;',
]
INNOCENT = [
    'if (ch.attenuator == ATTENUATOR_DIRECT) return;',
    'const int agc = static_cast<int>(ch->agc_index);',
    'uint8_t attenuator = 0;',
    'gain_restore(ch, st.sweep_gains);',
    '// ch.agc_index = 16; in a comment',
    'if (ch.settling != 1) return false;',
    'fpga_set_attenuator(row.attenuator);',
    'if (sat && ch.adc_clip) return;',
    'return a.attenuator <= b.attenuator;',
]


def self_test():
    wrong = [f'missed: {line}' for line in OFFENCES if not offending(line)]
    wrong += [f'refused: {line}' for line in INNOCENT if offending(line)]
    for line in wrong:
        print(line)
    print(f'{len(OFFENCES)} offences, {len(INNOCENT)} innocent lines, {len(wrong)} judged wrongly')
    return 1 if wrong else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else '.'))
