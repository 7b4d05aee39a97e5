#!/usr/bin/env python3
"""Fails when product code writes the front end's gain state of a channel record outside its reports.

The attenuator, AGC index, satellite gain step, attenuator hold, settling pass and ADC clip flag of a
channel record are written only when a record is reported: by the gain_report* functions of
measure/front_end_gain.cpp; core/channel.cpp, the record's own file, sets the AGC index of a
measurement reset (default_agc_index). The measuring loops hold the state in a gain_state, which only
the owner's calls change field by field (elsewhere the state is taken, saved and restored whole).

An assignment, an increment or a pointer handed out to one of the six fields is an offence anywhere
in the product folders but:
- in measure/front_end_gain.cpp, a write to a gain_state (a root that is no channel_record parameter
  of the function), and any write inside a gain_report* function;
- in core/channel.cpp, a write inside default_agc_index.
Prints every offending line and exits 1, else prints a summary and exits 0. --self-test runs the
check on its own table of offences and innocent lines.

Usage: check_gain_owner.py [SOURCE_DIR] | --self-test
"""
import os
import re
import sys

FIELDS = r'(?:agc_index|attenuator|sat_gain_step|attenuator_hold|settling|adc_clip)'
ROOT = r'(\w+)(?:(?:\.|->)\w+)*'
WRITE = re.compile(r'(?<![\w.>])' + ROOT + r'(?:\.|->)' + FIELDS + r'\b\s*(?:=(?!=)|\+=|-=|\|=|&=|\+\+|--)'
                   r'|(?:\+\+|--)\s*' + ROOT + r'(?:\.|->)' + FIELDS + r'\b'
                   r'|(?<![&\w)\]])&(?!&)\s*' + ROOT + r'(?:\.|->)' + FIELDS + r'\b')
PRODUCT = ('app', 'core', 'frontend', 'gui', 'measure', 'player', 'protobuf', 'records', 'remote', 'tools')
OWNER = 'measure/front_end_gain.cpp'
RECORD_FILE = 'core/channel.cpp'
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp')

# A function definition's head at column 0: its name and its parameters (possibly over lines).
HEAD = re.compile(r'^[A-Za-z_][\w:<>,\s&*]*?\b(\w+)\s*\(')
RECORD_PARAM = re.compile(r'channel_record\s*[&*]\s*(\w+)')


def write_roots(line):
    """The root variables of the gain fields the line writes (none: no write)."""
    code = line.split('//', 1)[0]
    return [next(g for g in m.groups() if g) for m in WRITE.finditer(code)]


def allowed(path, function, record_params, root):
    if path == OWNER:
        return function.startswith('gain_report') or root not in record_params
    if path == RECORD_FILE:
        return function == 'default_agc_index'
    return False


def offences_in(path, lines):
    """The numbers of the lines of a file that write the gain state where it may not be written."""
    found = []
    function, head, record_params = '', None, set()
    for number, line in enumerate(lines, 1):
        if head is None and (m := HEAD.match(line)) and not line.startswith(('return', 'namespace')):
            head, function = '', m.group(1)
        if head is not None:
            head += line
            if '{' in line or ';' in line:
                record_params = set(RECORD_PARAM.findall(head.split('{', 1)[0]))
                head = None
        if line.startswith('}'):
            function, record_params = '', set()
        if any(not allowed(path, function, record_params, root) for root in write_roots(line)):
            found.append(number)
    return found


def check(source_dir):
    found, files = [], 0
    for top in PRODUCT:
        for root, _, names in os.walk(os.path.join(source_dir, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(root, name), source_dir)
                files += 1
                with open(os.path.join(source_dir, path), encoding='utf-8', errors='replace') as f:
                    lines = f.read().splitlines()
                found += [f'{path}:{n}: {lines[n - 1].strip()}' for n in offences_in(path, lines)]
    for line in found:
        print('gain state of a record written outside its report: ' + line)
    print(f'{files} files read, {len(found)} writes of the gain state outside its reports')
    return 1 if found else 0


# Lines of any other product file.
OFFENCES = [
    'ch.agc_index = 16;',
    'ch->attenuator = static_cast<uint8_t>(state);',
    'record.agc_index = copy.agc_index;',
    'ch.sat_gain_step += 2;',
    '++ch->settling;',
    'agc_index_read(&demod_front_end, &ch, &ch.agc_index);',
    'to.adc_clip=from.adc_clip;',
    'gain.held.agc_index = 48;',
    'st.gain.attenuator_hold = 1;',
]
INNOCENT = [
    'if (ch.attenuator == ATTENUATOR_DIRECT) return;',
    'const int agc = static_cast<int>(ch->agc_index);',
    'uint8_t attenuator = 0;',
    'st.gain.held = st.sweep_gains;',
    '// ch.agc_index = 16; in a comment',
    'if (ch.settling != 1) return false;',
    'fpga_set_attenuator(row.attenuator);',
    'if (sat && ch.adc_clip) return;',
    'return a.attenuator <= b.attenuator;',
    'gain_report(*g_record, st.gain);',
]
# Functions of the owner's file and of the record's file: (path, source, lines that offend).
FILES = [
    (OWNER, ['void gain_report(channel_record& to, const gain_state& from) {',
             '    to.attenuator = from.held.attenuator;',
             '    to.adc_clip = from.adc_clip;',
             '}'], []),
    (OWNER, ['void gain_report_stage(channel_record& to, const gain_state& from,',
             '                       const gain_stage_watch& watch) {',
             '    if (watch.stage_held()) to.agc_index = from.held.agc_index;',
             '}'], []),
    (OWNER, ['void gain_set_clip(gain_state& g, bool clipped) {',
             '    g.adc_clip = clipped ? 1 : 0;',
             '    g.held.attenuator = 6;',
             '}'], []),
    (OWNER, ['void gain_start(channel_record& ch, bool satellite) {',
             '    ch.attenuator = ATTENUATOR_DIRECT;',
             '    ch.adc_clip = 0;',
             '}'], [2, 3]),
    (OWNER, ['void gain_read_index(gain_state& g, channel_record& ch) {',
             '    agc_index_read(&demod_front_end, &ch, &g.held.agc_index);',
             '    agc_index_read(&demod_front_end, &ch, &ch.agc_index);',
             '}'], [3]),
    (OWNER, ['void gain_report(channel_record& to, const gain_state& from) {',
             '    to.attenuator = from.held.attenuator;',
             '}',
             'void gain_forget(channel_record* ch) {',
             '    ch->attenuator = 255;',
             '}'], [5]),
    (RECORD_FILE, ['void default_agc_index(channel_record& c) {',
                   '    c.agc_index = channel_reset_agc_index(c.satellite);',
                   '}',
                   'void channel_copy_levels(channel_record& to, const channel_record& from) {',
                   '    to.agc_index = from.agc_index;',
                   '}'], [5]),
]


def self_test():
    wrong = [f'missed: {line}' for line in OFFENCES if not offences_in('measure/level.cpp', [line])]
    wrong += [f'refused: {line}' for line in INNOCENT if offences_in('measure/level.cpp', [line])]
    for path, lines, expected in FILES:
        got = offences_in(path, lines)
        if got != expected:
            wrong.append(f'{path}: lines {got} judged offences, expected {expected}: {lines[0]}')
    for line in wrong:
        print(line)
    cases = len(OFFENCES) + len(INNOCENT) + len(FILES)
    print(f'{len(OFFENCES)} offences, {len(INNOCENT)} innocent lines, {len(FILES)} files, '
          f'{len(wrong)} of {cases} judged wrongly')
    return 1 if wrong else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(check(sys.argv[1] if len(sys.argv) > 1 else '.'))
