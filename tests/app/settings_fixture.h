// Test fixture of the settings applier, the tuning steps and the screen assembly: a fresh bench root
// with the default configuration, the stores loaded from plans the test writes (or the factory
// ones), the applier and the volume as at program start, and no focus.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/settings_applier.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/rootfs_guard.h"
#include "core/volume.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "platform/platform.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/bench_root.h"

// One channel of a test plan: frequency (Hz, or kHz on satellite) and polarisation class.
struct test_channel {
    uint32_t frequency;
    uint32_t polarisation = 0;
};

class SettingsTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_defaults(&config);
        channel_instances_reset();
        plan_store_clear();
        profile_store_clear();
        settings_applier_reset();
        volume_reset();
        lnb_reset_state();
        gui_context = gui_context_t{};
        scr_init();
    }
    void TearDown() override {
        plan_store_clear();
        profile_store_clear();
        gui_context = gui_context_t{};
        BenchRootTest::TearDown();
    }

    // Writes a plan file into a test folder (/usr/share/plans/test by default).
    void write_plan(const std::string& name, bool satellite, const std::vector<test_channel>& channels,
                    const std::string& folder = "/usr/share/plans/test") {
        std::vector<channel_record> records(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            channel_record& c = records[i];
            c.id = static_cast<uint16_t>(i + 1);
            c.frequency = channels[i].frequency;
            c.bandwidth = satellite ? 27500000 : 8000000;
            c.satellite = satellite ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL;
            c.polarisation = code_from<channel_pol_code>(channels[i].polarisation);
            snprintf(c.name, sizeof c.name, "%s%u", satellite ? "S" : "C",
                     static_cast<unsigned>(i % 1000 + 1));
        }
        plan_record plan{};
        snprintf(plan.name, sizeof plan.name, "%s", name.c_str());
        plan.flags = satellite ? PLAN_FLAG_SATELLITE : 0;
        plan.band = PLAN_BAND_UNKNOWN;  // the store reads it from the first channel
        plan.channel_count = static_cast<uint16_t>(records.size());
        plan.channels = records.data();
        rootfs_writable root;
        plat_mkdir(folder.c_str(), 0700);
        const std::string path = folder + "/" + name + ".dat";
        ASSERT_GT(channel_plan_save(path.c_str(), &plan, false), 0) << path;
    }
    // Loads the plans of a folder as the only lists (the factory fallbacks fill a missing kind).
    void load_plans(const std::string& folder = "/usr/share/plans/test") {
        ASSERT_GT(plans_load_dir(folder.c_str(), &current_channel), 0);
    }
    // Selects a plan of the configured band and its channel of an index, as the start state does.
    void select(int plan, int channel) {
        (config.band == BAND_SATELLITE ? config.sat_plan : config.plan) = plan;
        plan_set_current(plan);
        channel_set_current(channel);
    }
    // The first application (which only notes) and the second (which applies the rest once).
    void apply_twice() {
        apply_settings();
        apply_settings();
    }
};
