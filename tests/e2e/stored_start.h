// Test helper: the configuration a bench root's meter starts from, stored before QV7 runs: last
// tuned by channel to a frequency of the CCIR plan, in English, on a start screen, with the zone
// and language bytes of the factory data set so that no first-start window comes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/config.h"
#include "core/factory.h"
#include "tests/support/screen_reader.h"

// start_screen: a launcher item, or -1 for the home screen. flash: the real path of the root's
// /dev/mtdblock3. adjust changes the record before it is stored. False when the configuration
// could not be saved.
inline bool store_ccir_start(const std::string& flash, int start_screen, uint32_t frequency,
                             const std::function<void(config_record&)>& adjust = {}) {
    set_flash_bytes(flash, {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    config_record stored{};
    config_defaults(&stored);
    stored.start_screen = start_screen;
    stored.band = BAND_TERRESTRIAL;
    stored.mode = MODE_CHANNEL;
    stored.plan = 0;
    snprintf(stored.ter_plan_name, sizeof stored.ter_plan_name, "%s", "CCIR");
    stored.ter_frequency = frequency;
    stored.lang = LANG_ENGLISH;
    if (adjust) adjust(stored);
    return config_save(&stored) == 1;
}
