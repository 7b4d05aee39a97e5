#!/usr/bin/python3
"""The compiler guards the coded fields and parameters: small snippets compiled against the real
headers. Each offence (a code set to, compared with or passed as a bare number) must be refused at
its own line; each innocent form (a named value, a conversion at a door, a code read as a number)
must compile.

Usage: tests/record_codes_test.py SOURCE_DIR CXX [FLAG...]
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
CXX = sys.argv.pop(1) if len(sys.argv) > 1 else 'g++'
FLAGS = sys.argv[1:]
sys.argv[1:] = []

PRELUDE = '''#include <cstdint>

#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/lnb_frequency.h"
#include "core/value_format.h"
#include "frontend/lnb.h"
#include "frontend/ter_tuner.h"
#include "measure/calibration.h"
#include "measure/tuning.h"
#include "records/plan_store.h"
#include "records/quality_verdict.h"

int probe(channel_record& ch, int n, uint8_t byte, const int* table) {
    (void)ch, (void)n, (void)byte, (void)table;
#line 1000 "snippet"
'''
EPILOGUE = '''
    return 0;
}
'''

# The offences, by form: each must be refused where it stands.
OFFENCES = {
    'a kind set to a number': 'ch.kind = 2;',
    'an input set to a number': 'ch.satellite = 1;',
    'a constellation set to a number': 'ch.constellation = 6;',
    'a kind compared with a number': 'return ch.kind == 2;',
    'a number compared with an input': 'return 1 != ch.satellite;',
    'a constellation ordered against a number': 'return ch.constellation < 3;',
    'a kind compared with a plain int': 'return ch.kind == n;',
    'a standard set to a number': 'ch.standard = 6;',
    'a standard compared with a number': 'return ch.standard == 2 || ch.standard >= 5;',
    'a number passed as a standard': 'return verdict_mer(300, 1, 0);',
    'a kind compared with a byte': 'return ch.kind != byte;',
    'a number passed as a kind': 'return cn_display_limit(1, false);',
    'a number passed as a band': 'return tune_frequency(474000000, 8000000, 0, TUNER_MODE_LEVEL, TUNE_FULL, nullptr);',
    'a number passed as a tuner mode':
        'return tune_frequency(474000000, 8000000, BAND_TERRESTRIAL, 13, TUNE_FULL, nullptr);',
    'a number passed as a speed':
        'return tune_frequency(474000000, 8000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, 1, nullptr);',
    'a number passed as a calibration band':
        'return calibration_level_correction(474000000, 1, 2, 6, 2, 70, 2, 4, 255, 255);',
    'a number passed as a plan band': 'return plan_index_by_id(0, 7);',
    'a number passed to the terrestrial tuner as its mode':
        'return static_cast<int>(ter_tuner_tune(0, 474000000, 8, 1));',
    'a configuration band set to a number': 'config.band = 1;',
    'a bandwidth set to a number': 'config.bw = 2;',
    'a polarisation filter set to a number': 'config.pol_filter = 4;',
    'a network set to a byte': 'config.ter_network = byte;',
    'a supply compared with a number': 'return config.lnb_sat == 5;',
    'a number compared with a tuning mode': 'return 1 != config.mode;',
    'an LNB type compared with a plain int': 'return config.lnb_type == n;',
    'an analog standard ordered against a number': 'return config.analog_standard < 8;',
    'a cable standard compared with a number': 'return config.standard == 2 || config.cable_standard != 0;',
    'an echo unit stepped by a number': 'config.echo_units += 1;',
    'a frequency display compared with a number': 'return config.sat_freq_display == 1;',
    'a level unit set to a number': 'config.units = 2;',
    'a language set to a number': 'config.lang = 1;',
    'a number passed as an admode': 'return kind_of_admode(1);',
    'a configuration field taken as an int': 'int32_t* field = &config.bw; return *field;',
    'an LNB supply mode set to a number': 'lnb_record.mode = 3;',
    'an LNB supply mode compared with a number': 'return lnb_record.mode == 8;',
    'a number compared with the supply mode now': 'return 0 != lnb_mode_now();',
    'a polarisation set to a number': 'ch.polarisation = 2;',
    'a polarisation compared with a number': 'return ch.polarisation == 4;',
    'a polarisation filter compared with a number': 'return config.pol_filter != 4;',
    'a number passed as a polarisation class': 'return ku_band_class(1, 12000000);',
    'a number passed as a class to count': 'return plan_count_by_class(nullptr, 2);',
}

# The innocent forms: each must compile.
INNOCENT = {
    'a named value set and compared':
        'ch.kind = CHANNEL_KIND_DIGITAL; ch.satellite = CHANNEL_SATELLITE;\n'
        'return ch.kind == CHANNEL_KIND_ANALOG || ch.satellite != CHANNEL_TERRESTRIAL;',
    'a byte read from a file, converted at its door': 'ch.kind = code_from<channel_kind_code>(byte);',
    'a word read from a message, converted at its door': 'ch.constellation = code_from<channel_constellation_code>(n);',
    'a code read as a number': 'int x = ch.kind; return x + table[ch.satellite] + code_value(ch.constellation);',
    'a code tested for zero': 'return ch.satellite ? 1 : 0;',
    'a standard read from the demodulator, converted at its door':
        'ch.standard = code_from<channel_standard_code>(n); return verdict_mer(300, ch.standard, 0);',
    'a code passed where a code is asked': 'return cn_display_limit(ch.kind, ch.satellite != CHANNEL_TERRESTRIAL);',
    'named arguments':
        'return tune_frequency(474000000, 8000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, TUNE_FAST, nullptr) +\n'
        '    calibration_level_correction(474000000, code_from<config_band_code>(ch.satellite), 2, 6, 2, 70, 2, 4, 255, 255) +\n'
        '    plan_index_by_id(BAND_SATELLITE, 7);',
    'the band of a configuration word, at its door': 'return plan_index_by_id(code_from<config_band_code>(n), 7);',
    'named configuration values set and compared':
        'config.band = BAND_SATELLITE; config.bw = BANDWIDTH_8MHZ; config.pol_filter = POL_FILTER_ALL;\n'
        'config.analog_standard = ANALOG_STANDARD_OTHER;\n'
        'return config.lnb_sat == SUPPLY_AUTO || config.mode != MODE_CHANNEL || config.admode == ADMODE_AUTO;',
    'a configuration word from the wire, converted at its door':
        'config.lnb_type = code_from<config_lnb_type_code>(n);\n'
        'config.ter_network = code_from<config_network_code>(byte);',
    'a configuration code read as a number': 'return table[config.bw] + code_value(config.analog_standard);',
    'a configuration code passed where a code is asked':
        'return code_value(kind_of_admode(config.admode)) + plan_index_by_id(config.band, 7);',
    'an int setting reached by its row, through its representation':
        'config_set_int_field(config, CONFIG_SETTING(bw).offset, n);\n'
        'return config_int_field(config, CONFIG_SETTING(bw).offset);',
    'named LNB supply modes': 'lnb_record.mode = LNB_MODE_AUTO; return lnb_mode_now() == LNB_MODE_OFF;',
    'a channel and the filter in one code space':
        'ch.polarisation = config.pol_filter;\n'
        'return ch.polarisation == POL_FILTER_ALL || ku_band_class(ch.polarisation, 12000000) == POL_VERTICAL_HIGH;',
    'a polarisation from a plan file, converted at its door': 'ch.polarisation = code_from<channel_pol_code>(byte);',
}


def compile_snippet(body):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, 'probe.cpp')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(PRELUDE + body + EPILOGUE)
        result = subprocess.run([CXX, '-std=c++20', '-fsyntax-only', '-Wall', '-Wextra', '-Werror', *FLAGS,
                                 '-I', SOURCE, path], capture_output=True, text=True)
        return result.returncode, result.stderr


class RecordCodes(unittest.TestCase):
    def test_the_prelude_compiles(self):
        code, err = compile_snippet('')
        self.assertEqual(code, 0, err)

    def test_each_offence_is_refused_where_it_stands(self):
        for what, body in OFFENCES.items():
            with self.subTest(what=what):
                code, err = compile_snippet(body)
                self.assertNotEqual(code, 0, f'{what} compiled: {body}')
                self.assertIn('snippet:1000', err, err)

    def test_each_innocent_form_compiles(self):
        for what, body in INNOCENT.items():
            with self.subTest(what=what):
                code, err = compile_snippet(body)
                self.assertEqual(code, 0, f'{what}: {body}\n{err}')


if __name__ == '__main__':
    unittest.main()
