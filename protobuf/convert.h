// convert: filling mensaje messages from the program's records and records from unpacked messages:
// channel plans and their channels, measures, quality profiles, SCR multiswitch definitions and
// datalogs.
//
// Every *_to_buffer call builds its message tree in a msg_arena, packs it into the caller's vector
// (resized to the packed size) and returns that size; the tree is freed on return. The
// message_to_* calls return 1, or 0 when the bytes do not unpack or a rule refuses the message;
// on 0 the given record is left as it was. Texts copied into fixed fields are cut at a UTF-8
// character boundary and always terminated.
//
// The settings that the datalog conversions read (level unit, band, polarisation filter,
// language, verdicts, factory serial, active profile) come from a table of sources that start-up
// registers; until then neutral values stand in. Any thread may call these functions; the source
// table is set once at start-up before the worker threads run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "protobuf/mensaje.pb-c.h"

struct channel_record;
struct plan_record;
struct quality_profile;
struct quality_mark;
struct scr_multiswitch;

// Where the conversions read the running program's settings. A null entry gives the neutral value
// named beside it.
struct conv_hooks {
    int (*units)();                // configuration level unit 0..2 (0)
    int (*band)();                 // configuration band: 0 terrestrial, 1 satellite (0)
    int (*polarisation_filter)();  // configuration polarisation filter 0..4, 4 all (4)
    int (*language)();             // configuration GUI language code (0)
    int (*verdict)(const channel_record& channel, int measure_index);  // measure verdict (-1)
    int (*serial)(char out[16]);                 // factory serial slot (kind 0): bytes read, or -1 ("")
    const quality_profile* (*active_profile)();  // the active quality profile (none)
};

// Attaches the hooks (copied; {} detaches them). Start-up, GUI thread, before the worker threads
// start.
void conv_set_hooks(const conv_hooks& hooks);

// Owns the messages, texts and arrays of a message tree while it is built and packed.
class msg_arena {
  public:
    // A new message of a generated type, already set to its empty value by init.
    template <class T>
    T* message(void (*init)(T*)) {
        auto item = std::make_shared<T>();
        init(item.get());
        items_.push_back(item);
        return item.get();
    }
    // A zero-filled array of n values.
    template <class T>
    T* array(size_t n) {
        auto item = std::make_shared<std::vector<T>>(n);
        items_.push_back(item);
        return item->data();
    }
    // A terminated copy of a text.
    char* text(std::string_view value);

  private:
    std::vector<std::shared_ptr<void>> items_;
};

// ---- channels and plans ----------------------------------------------------------------------------

// The Params of a channel: bw in Hz; modulation (and sr for DVB-C, DVB-S, DVB-S2) of a locked
// digital channel. 1.
int params_to_message(const channel_record& channel, QV7__Params* message, msg_arena& arena);
// The Measures of a channel with the verdicts of its values. 1.
int measures_to_message(const channel_record& channel, QV7__Measures* message, msg_arena& arena);
// A Channel: identity, polarity and, with measures, new Measures and Params. 1.
int channel_to_message(const channel_record& channel, bool with_measures, bool satellite,
                       QV7__Channel* message, msg_arena& arena);
// One packed Channel without measures (satellite from the plan); the size.
int channel_to_buffer(const plan_record& plan, const channel_record& channel, std::vector<uint8_t>& out);
// A Plan, with or without its channels and their measures; userplan false. 1.
int plan_to_message(const plan_record& plan, bool with_channels, bool with_measures, QV7__Plan* message,
                    msg_arena& arena);
// The plan with channels and measures; in the satellite band only the channels of the configured
// polarisation filter (all with 4). 1.
int current_plan_to_message(const plan_record& plan, QV7__Plan* message, msg_arena& arena);
// The packed plan file: all channels, no measures, userplan as given; the size.
int plan_to_buffer(const plan_record& plan, bool userplan, std::vector<uint8_t>& out);
// Reads a packed Plan into the record (zero-filled first; its previous channel array is not
// freed) with a new channel array; a null record only checks the bytes. Prints why it refuses.
int message_to_plan(plan_record* plan, const uint8_t* bytes, size_t length);
// Reads a packed Channel into the zero-filled record; a null record only checks the bytes.
int message_to_channel(channel_record* channel, const uint8_t* bytes, size_t length);

// The packed orbital position of an orbital text such as "19.2E" (192) or "5.0W" (0x8032).
uint32_t orbital_text_parse(const char* text);

// ---- quality profiles -------------------------------------------------------------------------------

// A QualityMark carrying each of the four values that is not zero.
void quality_mark_to_message(const quality_mark& mark, QV7__QualityMark* message, msg_arena& arena);
// The CheckMod of the analog section; va may be null.
void check_mod_analog_to_message(const quality_mark& level, const quality_mark& cn, const quality_mark* va,
                                 QV7__CheckMod* message, msg_arena& arena);
// The CheckMod of a digital section; the last four marks may be null.
void check_mod_digital_to_message(const quality_mark& level, const quality_mark& cn, const quality_mark* mer,
                                  const quality_mark* cber, const quality_mark* vber, const quality_mark* lm,
                                  QV7__CheckMod* message, msg_arena& arena);
// The CheckMark of a profile. 1.
int profile_to_message(const quality_profile& profile, QV7__CheckMark* message, msg_arena& arena);
// The packed profile file; the size.
int profile_to_buffer(const quality_profile& profile, std::vector<uint8_t>& out);
// Zero-fills the mark and copies each value present; a null message gives four zeros.
void message_to_quality_mark(quality_mark* mark, const QV7__QualityMark* message);
// Reads a packed CheckMark into the zero-filled profile; a null profile only checks the bytes.
int message_to_profile(quality_profile* profile, const uint8_t* bytes, size_t length);
// The first characters (at most 6 bytes, whole characters) of the active profile's icon name in
// the configured language; null with no active profile. GUI thread (title bar).
const char* profile_icon_name();

// ---- SCR multiswitch definitions ---------------------------------------------------------------------

// Copies an unpacked SCRSwitch into the record (id, name, standard, the first 32 bands); a null
// message prints "Error al deserializar multiswitch scr" and gives 0. 1.
int scr_multiswitch_deserialize(scr_multiswitch* record, const QV7__SCRSwitch* message);
// Reads a packed SCRSwitch into the zero-filled record; a null record only checks the bytes.
int message_to_scr_multiswitch(scr_multiswitch* record, const uint8_t* bytes, size_t length);
// The packed definition file of a record; the size.
int scr_multiswitch_to_buffer(const scr_multiswitch& record, std::vector<uint8_t>& out);

// ---- datalogs -------------------------------------------------------------------------------------------

// The single-channel datalog (type 0): the plan without channels and the one channel with its
// measures; the size.
int log_channel_to_buffer(const plan_record& plan, const channel_record& channel, std::vector<uint8_t>& out);
// The scan datalog (type 1): the plan as current_plan_to_message gives it; the size.
int log_plan_to_buffer(const plan_record& plan, std::vector<uint8_t>& out);
