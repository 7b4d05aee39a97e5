#!/usr/bin/python3
"""The record-values check on a small tree: it names each private spelling of a record value, and
passes the numbers that are not record values (other records' fields, limits, comments, texts).

Usage: tests/check_record_values_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
CHECK = os.path.join(SOURCE, 'cmake', 'check_record_values.py')

HEADERS = {
    'core/channel.h': 'enum channel_standard_code : int32_t {\n    STANDARD_DVB_T2 = 2,\n    STANDARD_DVB_S2 = 6,\n};\n'
                      'enum channel_kind_code : uint8_t {\n    CHANNEL_KIND_ANALOG = 1,\n};\n',
    'core/config.h': 'enum config_band_code : int32_t {\n    BAND_SATELLITE = 1,\n};\n'
                     'inline constexpr int32_t POL_FILTER_ALL = 4;\n'
                     'enum config_lnb_type_code : int32_t {\n    LNB_TYPE_C_BAND = 1,\n};\n',
    'core/lnb_state.h': 'enum lnb_supply_mode : uint8_t {\n    LNB_MODE_OFF = 0,\n};\n',
}

# Lines that spell a record value privately, each flagged on its own.
OFFENCES = [
    'constexpr int32_t kBandSatellite = 1;',
    'constexpr int kFilterAll = 4;',
    'constexpr int kKindAnalog = 1;',
    'constexpr int kStandardDvbT2 = 2, kDvbS2 = 6;',
    'constexpr int32_t kLnbCBand = 1;',
    'if (config.band == 1) go();',
    'if (config_seen().mode == 1) go();',
    'const bool t2_s2 = channel.standard == 2 || ch->standard != 6;',
    'if (2 == current_channel.kind) go();',
    'config.pol_filter = 4;',
    'plan.channels[i].polarisation += 2;',
    'if (lnb_record.mode != 0) go();',
    'switch (config.lnb_type) {\n    case 1:\n        go();\n}',
]

# Lines that hold numbers but no record value.
INNOCENT = [
    'if (config.band == BAND_SATELLITE) go();',
    'if (ter_tuner.standard == 12 && fe->standard == 1) go();',
    'constexpr uint32_t kBandLine = 0xFFFF00;',
    'constexpr int kSatelliteChoices = 4;',
    '// config.band == 1 is the satellite band',
    'puts("config.band == 1");',
    'if (config.user_lo < 6000 && channel.frequency > 5) go();',
    'if (channel.standard == STANDARD_DVB_T2) go();',
    'int x = config.band;',
    'switch (config.lnb_type) {\n    case LNB_TYPE_C_BAND:\n        go();\n}\nswitch (n) {\n    case 3:\n        break;\n}',
    'bool shifted = (ch.kind << 1) > 2;',
]


def run_check(body):
    with tempfile.TemporaryDirectory() as root:
        for path, text in HEADERS.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        os.makedirs(os.path.join(root, 'remote'))
        with open(os.path.join(root, 'remote', 'handler.cpp'), 'w', encoding='utf-8') as f:
            f.write(body + '\n')
        result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return result.returncode, result.stdout


class RecordValuesCheck(unittest.TestCase):
    def test_each_private_spelling_is_named(self):
        for line in OFFENCES:
            with self.subTest(line=line):
                code, out = run_check(line)
                self.assertEqual(code, 1, out)
                self.assertIn('remote/handler.cpp:', out)

    def test_both_copies_of_one_line_are_named(self):
        code, out = run_check('constexpr int kStandardDvbT2 = 2, kDvbS2 = 6;')
        self.assertEqual(code, 1, out)
        self.assertIn('kStandardDvbT2 copies STANDARD_DVB_T2', out)
        self.assertIn('kDvbS2 copies STANDARD_DVB_S2', out)

    def test_numbers_that_are_no_record_value_pass(self):
        for line in INNOCENT:
            with self.subTest(line=line):
                code, out = run_check(line)
                self.assertEqual(code, 0, out)

    def test_the_tree_itself_passes(self):
        result = subprocess.run([sys.executable, CHECK, SOURCE], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == '__main__':
    unittest.main()
