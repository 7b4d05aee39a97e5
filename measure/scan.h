// scan: the loops that the spectrum thread runs for the three list screens while one has the focus:
// the System Scan measures every channel of the current plan and writes the results back into its
// records; the Learning Plan tunes every channel, keeps those that carry a signal and offers them
// as a new user plan; the Satellite Test measures the configured channels of the satellite plan,
// locks them and names the satellite from the orbital position that the received network
// information carries.
//
// Spectrum thread. A loop stops at once when its screen loses the focus, the thread's stop flag
// rises or the screen's state word becomes 1 (the user stopped it). The loops measure on copies and
// take the GUI mutex only to read and write what the screens show (the plan records they measure,
// the learned and test records) and what the shared measurement record holds; the screens' setters
// take it themselves; the demodulator cycle takes mutex_medidas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct channel_record;
struct plan_lists;
struct plan_record;

// The current plan, kept alive with its lists while a loop works on it (no plan when the store has
// none).
struct held_plan {
    std::shared_ptr<const plan_lists> lists;
    std::shared_ptr<plan_record> holder;
    plan_record* plan = nullptr;
};
// The current plan, held. Any thread.
held_plan current_plan_held();

// What a loop asks of the thread that runs it.
struct list_job_hooks {
    bool (*stop_requested)();  // the thread's stop flag
};
// Attaches them (copied). Spectrum thread, at its start.
void list_job_set_hooks(const list_job_hooks& hooks);

// The peak of the last full-span satellite sweep (tenths of a dB) and its minimum, by loop.
struct satellite_preranging {
    int peak = 500;
    int minimum = 0;
    int16_t floor_value = 0;  // the sweep's lowest point (1/32 dB): the noise of the C/N estimate
};

// One full scan of the plan (demodulator: the scan_digital setting; first_sweep: pre-range the
// satellite gains with a full-span sweep on the first channel). The channels measured.
int scan_channels(plan_record* plan, int demodulator, int first_sweep);
// Learns the current plan into result (one record per plan channel, the plan held meanwhile): the
// number of channels kept.
int learn_channels(channel_record* result);
// One pass of the satellite test over the test plan: kind 0 measures the spectrum of every channel,
// kind 1 the demodulator side of the next channel of the cycle (with the orbital position the NIT
// brings); sweep_again pre-ranges with a full-span sweep on the first channel; *steady is cleared
// by a level change of more than 10 dB. The channels measured.
int sat_test_channel(plan_record* test_plan, int kind, int sweep_again, int* steady);
// The most frequent orbital position among at most 16 records (first on ties) into *value
// (2^31 - 1 when none) and its count into *count; records without a position are not counted.
void channel_field_mode(const channel_record* records, int count, int32_t* value, int* count_result);
// The text of the Satellite Test message for an orbital position (kOrbitalUnknown: the word for
// searching with the dots of the pass) in the configured language.
std::string sat_test_message(int32_t position, int spectrum_passes, bool demodulator_passes);

// ---- the screens' drivers (spectrum thread, one call a pass while the screen has the focus) ----

// Runs the System Scan screen's full scans; rebuilds its list when the plan, band, scan span or
// digital tuning changed.
void system_scan_screen_pass();
// Runs the learning once the Learning Plan screen has the focus, then waits for the user to leave
// it and offers the kept channels as a plan.
void learning_plan_screen_pass();
// Alternates the satellite test's spectrum and demodulator passes and shows the satellite found.
void satellite_test_screen_pass();
// Forgets the screens' jobs (the next focus starts afresh). Spectrum thread, when none has the focus.
void list_screens_left();
