// convert: records to mensaje messages and back.
#include "protobuf/convert.h"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/channel.h"
#include "core/config.h"
#include "core/languages.h"
#include "core/plan_record.h"
#include "core/quality_profile.h"
#include "core/scr_record.h"
#include "core/utils.h"
#include "core/value_format.h"
#include "platform/platform.h"

namespace {

// ---- settings sources ---------------------------------------------------------------------------

conv_hooks g_sources{};

int setting_units() {
    int units = g_sources.units ? g_sources.units() : 0;
    // The value indexes the unit texts.
    return units_index(units);
}
int setting_band() {
    return g_sources.band ? g_sources.band() : 0;
}
int setting_polarisation_filter() {
    return g_sources.polarisation_filter ? g_sources.polarisation_filter() : code_value(POL_FILTER_ALL);
}
int setting_language() {
    int lang = g_sources.language ? g_sources.language() : 0;
    return language_or_english(lang);
}
int verdict(const channel_record& channel, int index) {
    return g_sources.verdict ? g_sources.verdict(channel, index) : -1;
}

// Level unit texts, by the configuration's and the profile's unit code.
constexpr std::array<const char*, 3> kUnitTexts = {"dBµV", "dBmV", "dBm"};

// Standard numbers the conversions look at.
constexpr uint32_t kTypeUnlocked = 100;  // Measures.type of a digital channel not locked or not classified

// Measurement indices of the verdicts.
enum : int {
    IDX_POWER = 0,
    IDX_VIDEO = 1,
    IDX_AUDIO = 2,
    IDX_VA = 3,
    IDX_CN = 4,
    IDX_MER = 5,
    IDX_LKM = 6,
    IDX_DVBC_BER = 7,
    IDX_CBER = 8,
    IDX_ISDBT_CBER_A = 9,
    IDX_VBER = 12,
    IDX_ISDBT_VBER_A = 13,
    IDX_LDPC_BER = 16,
    IDX_BCH_BER = 17,
    IDX_J83B_BER1 = 18,
    IDX_J83B_BER2 = 19,
};

constexpr uint32_t kOrbitalWest = 0x8000;
constexpr uint32_t kOrbitalPosition = 0x7FFF;

// ---- texts ----------------------------------------------------------------------------------------

// Copies a text that ends at its terminator or after source_size bytes into size bytes: at most
// size - 1 bytes, cut back so that no UTF-8 character is split, and a terminator.
void copy_text(char* destination, size_t size, const char* source, size_t source_size) {
    const size_t n = utf8_fit(source, strnlen(source, source_size), size - 1);
    memcpy(destination, source, n);
    destination[n] = '\0';
}

// A message text from a fixed record field, at most max_length bytes of whole characters.
char* field_text(msg_arena& arena, const char* field, size_t field_size, size_t max_length) {
    char buffer[256];
    size_t size = std::min(max_length + 1, sizeof buffer);
    copy_text(buffer, size, field, field_size);
    return arena.text(buffer);
}

// ---- packing ----------------------------------------------------------------------------------------

template <class T>
int pack_message(const T* message, size_t (*packed_size)(const T*), size_t (*pack)(const T*, uint8_t*),
                 std::vector<uint8_t>& out) {
    out.resize(packed_size(message));
    size_t size = pack(message, out.data());
    out.resize(size);
    return static_cast<int>(size);
}

// Unpacks with the default allocator and frees with the generated free call.
template <class T>
struct unpacked {
    T* message;
    void (*release)(T*, ProtobufCAllocator*);
    unpacked(T* unpacked_message, void (*free_unpacked)(T*, ProtobufCAllocator*))
        : message(unpacked_message), release(free_unpacked) {}
    ~unpacked() {
        if (message) release(message, nullptr);
    }
    unpacked(const unpacked&) = delete;
    unpacked& operator=(const unpacked&) = delete;
};

// Sets a present optional sint32/int32/uint32 field.
template <class V, class F>
void set_optional(protobuf_c_boolean& has, F& field, V value) {
    has = 1;
    field = static_cast<F>(value);
}

// ---- channels -----------------------------------------------------------------------------------------

bool is_satellite_band() {
    return setting_band() == 1;
}

// A repeated sint32 field of three entries.
void set_three(size_t& count, int32_t*& field, const std::array<int32_t, 3>& values, msg_arena& arena) {
    count = 3;
    field = arena.array<int32_t>(3);
    std::copy(values.begin(), values.end(), field);
}

// The BERs of a locked digital channel by its standard.
void ber_to_message(const channel_record& r, QV7__Measures* m, msg_arena& arena) {
    switch (r.standard) {
        case STANDARD_DVB_T2:
        case STANDARD_DVB_S2:
            set_optional(m->has_lm, m->lm, r.link_margin);
            set_optional(m->has_checklm, m->checklm, verdict(r, IDX_LKM));
            set_optional(m->has_cber, m->cber, r.ldpc_ber);
            set_optional(m->has_checkcber, m->checkcber, verdict(r, IDX_LDPC_BER));
            set_optional(m->has_vber, m->vber, r.bch_ber);
            set_optional(m->has_checkvber, m->checkvber, verdict(r, IDX_BCH_BER));
            break;
        case STANDARD_DVB_C:
            set_optional(m->has_cber, m->cber, r.dvbc_ber);
            set_optional(m->has_checkcber, m->checkcber, verdict(r, IDX_DVBC_BER));
            break;
        case STANDARD_J83B:
            set_optional(m->has_cber, m->cber, r.j83b_ber1);
            set_optional(m->has_checkcber, m->checkcber, verdict(r, IDX_J83B_BER1));
            set_optional(m->has_vber, m->vber, r.j83b_ber2);
            set_optional(m->has_checkvber, m->checkvber, verdict(r, IDX_J83B_BER2));
            break;
        case STANDARD_ISDB_T: {
            std::array<int32_t, 3> cber{}, vber{}, check_cber{}, check_vber{};
            for (int layer = 0; layer < 3; ++layer) {
                bool present = r.isdbt_constellation[layer] != -1;
                cber[layer] = present ? r.isdbt_cber[layer] : 0;
                vber[layer] = present ? r.isdbt_vber[layer] : 0;
                check_cber[layer] = verdict(r, IDX_ISDBT_CBER_A + layer);
                check_vber[layer] = verdict(r, IDX_ISDBT_VBER_A + layer);
            }
            set_three(m->n_cber_isdbt, m->cber_isdbt, cber, arena);
            set_three(m->n_checkcber_isdbt, m->checkcber_isdbt, check_cber, arena);
            set_three(m->n_vber_isdbt, m->vber_isdbt, vber, arena);
            set_three(m->n_checkvber_isdbt, m->checkvber_isdbt, check_vber, arena);
            break;
        }
        default:
            set_optional(m->has_cber, m->cber, r.cber);
            set_optional(m->has_checkcber, m->checkcber, verdict(r, IDX_CBER));
            set_optional(m->has_vber, m->vber, r.vber);
            set_optional(m->has_checkvber, m->checkvber, verdict(r, IDX_VBER));
            break;
    }
}

// Reads an unpacked Channel into a zero-filled record.
void channel_from_message(channel_record& channel, const QV7__Channel& message) {
    channel = channel_record{};
    channel.id = static_cast<uint16_t>(message.id);
    copy_text(channel.name, sizeof channel.name, message.name ? message.name : "", SIZE_MAX);
    channel.frequency = message.freq;
    channel.polarisation =
        message.has_polarity ? code_from<channel_pol_code>(message.polarity) : POL_VERTICAL;
    uint64_t bandwidth = uint64_t{message.bw} * 1000;
    channel.bandwidth =
        static_cast<uint32_t>(std::min<uint64_t>(bandwidth, std::numeric_limits<uint32_t>::max()));
}

// ---- plans ----------------------------------------------------------------------------------------------

QV7__Channel* new_channel_message(const channel_record& channel, bool with_measures, bool satellite,
                                  msg_arena& arena) {
    auto* message = arena.message(qv7__channel__init);
    channel_to_message(channel, with_measures, satellite, message, arena);
    return message;
}

// The plan fields without channels.
void plan_head_to_message(const plan_record& plan, QV7__Plan* m, msg_arena& arena) {
    m->name = field_text(arena, plan.name, sizeof plan.name, PLAN_NAME_SIZE - 1);
    m->id = plan.id;
    m->tipo = plan_is_satellite(plan) ? 1 : 0;
    m->userplan = 0;
    if (!plan_is_satellite(plan)) return;
    char orbital[PLAN_ORBITAL_SIZE + 1] = {};
    memcpy(orbital, plan.orbital, sizeof plan.orbital);
    if (orbital[0] != '\0') set_optional(m->has_orbital, m->orbital, orbital_text_parse(orbital));
    set_optional(m->has_band, m->band, plan.band);
    m->has_circular = 1;
    m->circular = plan.circular ? 1 : 0;
}

// The channels of a plan that pass a filter, as new Channel messages.
template <class Keep>
void plan_channels_to_message(const plan_record& plan, bool with_measures, QV7__Plan* m, msg_arena& arena,
                              Keep keep) {
    size_t kept = 0;
    for (size_t i = 0; i < plan.channel_count; ++i) kept += keep(plan.channels[i]) ? 1 : 0;
    m->n_channels = kept;
    m->channels = arena.array<QV7__Channel*>(kept);
    size_t n = 0;
    for (size_t i = 0; i < plan.channel_count; ++i) {
        if (keep(plan.channels[i]))
            m->channels[n++] = new_channel_message(plan.channels[i], with_measures, m->tipo == 1, arena);
    }
}

// The orbital text of a packed position: "%.1f%c", four blanks for 0.
void orbital_to_text(uint32_t orbital, char (&text)[PLAN_ORBITAL_SIZE]) {
    if (orbital == 0) {
        snprintf(text, sizeof text, "    ");
        return;
    }
    unsigned tenths = orbital & kOrbitalPosition;
    snprintf(text, sizeof text, "%u.%u%c", tenths / 10, tenths % 10, (orbital & kOrbitalWest) ? 'W' : 'E');
}

// ---- profiles ---------------------------------------------------------------------------------------------

QV7__QualityMark* new_mark_message(const quality_mark* mark, msg_arena& arena) {
    if (!mark) return nullptr;
    auto* message = arena.message(qv7__quality_mark__init);
    quality_mark_to_message(*mark, message, arena);
    return message;
}

// Which CheckMod field a mark position fills; -1 for none.
struct section_marks {
    QV7__CheckMod* QV7__CheckMark::*field;
    int level, cn, va, mer, cber, vber, lm;
};
constexpr std::array<section_marks, 6> kSections = {{
    {&QV7__CheckMark::checkanalogico, MARK_ANALOG_LEVEL, MARK_ANALOG_CN, MARK_ANALOG_VA, -1, -1, -1, -1},
    {&QV7__CheckMark::checkdvbt, MARK_DVBT_LEVEL, MARK_DVBT_CN, -1, MARK_DVBT_MER, MARK_DVBT_CBER,
     MARK_DVBT_VBER, -1},
    {&QV7__CheckMark::checkdvbt2, MARK_DVBT2_LEVEL, MARK_DVBT2_CN, -1, MARK_DVBT2_MER, MARK_DVBT2_CBER,
     MARK_DVBT2_VBER, MARK_DVBT2_LM},
    {&QV7__CheckMark::checkdvbc, MARK_DVBC_LEVEL, MARK_DVBC_CN, -1, MARK_DVBC_MER, MARK_DVBC_CBER, -1, -1},
    {&QV7__CheckMark::checkdvbs, MARK_DVBS_LEVEL, MARK_DVBS_CN, -1, MARK_DVBS_MER, MARK_DVBS_CBER,
     MARK_DVBS_VBER, -1},
    {&QV7__CheckMark::checkdvbs2, MARK_DVBS2_LEVEL, MARK_DVBS2_CN, -1, MARK_DVBS2_MER, MARK_DVBS2_CBER,
     MARK_DVBS2_VBER, MARK_DVBS2_LM},
}};

const quality_mark* mark_at(const quality_profile& profile, int position) {
    return position < 0 ? nullptr : &profile.marks[position];
}

void mark_from_message(quality_profile& profile, int position, const QV7__QualityMark* message) {
    if (position >= 0) message_to_quality_mark(&profile.marks[position], message);
}

// Copies up to 11 texts into the language slots; missing slots get the first text, or stay empty
// when there is none.
template <size_t N>
void language_texts_from_message(char (&slots)[kLanguageCount][N], size_t count, char* const* texts) {
    size_t given = std::min<size_t>(count, kLanguageCount);
    for (size_t lang = 0; lang < kLanguageCount; ++lang) {
        const char* text = lang < given ? texts[lang] : (given > 0 ? texts[0] : "");
        copy_text(slots[lang], N, text ? text : "", SIZE_MAX);
    }
}

// ---- datalogs
// ----------------------------------------------------------------------------------------------

// The local time as "%d/%m/%y %H:%M".
char* log_date_text(msg_arena& arena) {
    struct timeval now {};
    plat_wall_time(&now);
    time_t seconds = now.tv_sec;
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    strftime(text, sizeof text, "%d/%m/%y %H:%M", &local);
    return arena.text(text);
}

// The factory serial: at most 16 bytes; empty when the slot is erased or cannot be read.
char* log_serial_text(msg_arena& arena) {
    char slot[16] = {};
    int n = g_sources.serial ? g_sources.serial(slot) : -1;
    if (n <= 0 || static_cast<unsigned char>(slot[0]) == 0xFF) return arena.text("");
    char text[17];
    copy_text(text, sizeof text, slot, std::min<size_t>(static_cast<size_t>(n), sizeof slot));
    return arena.text(text);
}

// Packs a Log of the given type carrying one plan.
int log_to_buffer(uint32_t type, QV7__Plan* plan, std::vector<uint8_t>& out, msg_arena& arena) {
    auto* log = arena.message(qv7__log__init);
    log->date = log_date_text(arena);
    log->type = type;
    log->serial = log_serial_text(arena);
    auto* channels = arena.message(qv7__log_channels__init);
    channels->n_plans = 1;
    channels->plans = arena.array<QV7__Plan*>(1);
    channels->plans[0] = plan;
    log->log_case = QV7__LOG__LOG_LOG_CHANNELS;
    log->log_channels = channels;
    return pack_message(log, qv7__log__get_packed_size, qv7__log__pack, out);
}

}  // namespace

// ---- public
// ---------------------------------------------------------------------------------------------------

void conv_set_hooks(const conv_hooks& hooks) {
    g_sources = hooks;
}

char* msg_arena::text(std::string_view value) {
    auto item = std::make_shared<std::vector<char>>(value.begin(), value.end());
    item->push_back('\0');
    items_.push_back(item);
    return item->data();
}

int params_to_message(const channel_record& channel, QV7__Params* message, msg_arena& arena) {
    message->bw = static_cast<int32_t>(channel.bandwidth);
    if (channel.kind != CHANNEL_KIND_DIGITAL || channel.lock != 1) return 1;
    if (const char* name = modulation_name(channel.constellation)) message->modulation = arena.text(name);
    if (channel.standard == STANDARD_DVB_C || channel.standard == STANDARD_DVB_S ||
        channel.standard == STANDARD_DVB_S2)
        set_optional(message->has_sr, message->sr, channel.symbol_rate);
    return 1;
}

int measures_to_message(const channel_record& r, QV7__Measures* m, msg_arena& arena) {
    m->units = arena.text(kUnitTexts[setting_units()]);
    m->lock = r.lock == 1 ? 1 : 0;
    if (r.kind == CHANNEL_KIND_ANALOG) {
        m->type = STANDARD_ANALOG;
        m->level = r.analog_level;
        set_optional(m->has_checklevel, m->checklevel, verdict(r, IDX_VIDEO));
        m->cn = r.analog_cn;
        set_optional(m->has_checkcn, m->checkcn, verdict(r, IDX_CN));
        set_optional(m->has_audio, m->audio, r.audio_level);
        set_optional(m->has_checkaudio, m->checkaudio, verdict(r, IDX_AUDIO));
        set_optional(m->has_va, m->va, r.va);
        set_optional(m->has_checkva, m->checkva, verdict(r, IDX_VA));
        return 1;
    }
    m->type = (r.kind == CHANNEL_KIND_DIGITAL && r.standard != STANDARD_ANALOG)
                  ? static_cast<uint32_t>(r.standard)
                  : kTypeUnlocked;
    m->level = r.level;
    set_optional(m->has_checklevel, m->checklevel, verdict(r, IDX_POWER));
    m->cn = r.cn;
    set_optional(m->has_checkcn, m->checkcn, verdict(r, IDX_CN));
    if (r.kind != CHANNEL_KIND_DIGITAL) return 1;
    if (r.lock != 1) {
        m->type = kTypeUnlocked;
        return 1;
    }
    set_optional(m->has_mer, m->mer, r.mer);
    set_optional(m->has_checkmer, m->checkmer, verdict(r, IDX_MER));
    ber_to_message(r, m, arena);
    return 1;
}

int channel_to_message(const channel_record& channel, bool with_measures, bool satellite,
                       QV7__Channel* message, msg_arena& arena) {
    message->name = field_text(arena, channel.name, sizeof channel.name, sizeof channel.name - 1);
    message->id = channel.id;
    message->freq = channel.frequency;
    message->bw = channel.bandwidth / 1000;
    message->satellite = satellite ? 1 : 0;
    set_optional(message->has_polarity, message->polarity, channel.polarisation);
    if (!with_measures) return 1;
    message->measure = arena.message(qv7__measures__init);
    measures_to_message(channel, message->measure, arena);
    message->params = arena.message(qv7__params__init);
    params_to_message(channel, message->params, arena);
    return 1;
}

int channel_to_buffer(const plan_record& plan, const channel_record& channel, std::vector<uint8_t>& out) {
    msg_arena arena;
    QV7__Channel* message = new_channel_message(channel, false, plan_is_satellite(plan), arena);
    return pack_message(message, qv7__channel__get_packed_size, qv7__channel__pack, out);
}

int plan_to_message(const plan_record& plan, bool with_channels, bool with_measures, QV7__Plan* message,
                    msg_arena& arena) {
    plan_head_to_message(plan, message, arena);
    if (with_channels && plan.channels)
        plan_channels_to_message(plan, with_measures, message, arena,
                                 [](const channel_record&) { return true; });
    return 1;
}

int current_plan_to_message(const plan_record& plan, QV7__Plan* message, msg_arena& arena) {
    plan_head_to_message(plan, message, arena);
    if (!plan.channels) return 1;
    const channel_pol_code filter = code_from<channel_pol_code>(setting_polarisation_filter());
    bool all = !is_satellite_band() || filter == POL_FILTER_ALL;
    plan_channels_to_message(plan, true, message, arena, [all, filter](const channel_record& channel) {
        return all || channel.polarisation == filter;
    });
    return 1;
}

int plan_to_buffer(const plan_record& plan, bool userplan, std::vector<uint8_t>& out) {
    msg_arena arena;
    auto* message = arena.message(qv7__plan__init);
    plan_to_message(plan, true, false, message, arena);
    message->userplan = userplan ? 1 : 0;
    return pack_message(message, qv7__plan__get_packed_size, qv7__plan__pack, out);
}

int message_to_plan(plan_record* plan, const uint8_t* bytes, size_t length) {
    unpacked<QV7__Plan> message{qv7__plan__unpack(nullptr, length, bytes), qv7__plan__free_unpacked};
    if (!message.message) {
        printf("Error al deserializar con protobuf\n");
        return 0;
    }
    const QV7__Plan& m = *message.message;
    if (m.tipo > 1) {
        printf("Plan no terrestre ni satelite\n");
        return 0;
    }
    if (m.n_channels > std::numeric_limits<uint16_t>::max()) {
        printf("Error al deserializar con protobuf\n");
        return 0;
    }
    if (!plan) return 1;

    plan_record result{};
    result.id = static_cast<uint8_t>(m.id & 0xFF);
    copy_text(result.name, sizeof result.name, m.name ? m.name : "", SIZE_MAX);
    result.flags = m.tipo == 1 ? PLAN_FLAG_SATELLITE : 0;
    result.band = m.has_band ? static_cast<uint8_t>(m.band) : PLAN_BAND_UNKNOWN;
    result.circular = m.has_circular && m.circular ? 1 : 0;
    result.channel_count = static_cast<uint16_t>(m.n_channels);
    if (m.has_orbital) orbital_to_text(m.orbital, result.orbital);
    result.channels = plan_channels_new(m.n_channels);
    for (size_t i = 0; i < m.n_channels; ++i) channel_from_message(result.channels[i], *m.channels[i]);
    *plan = result;
    return 1;
}

int message_to_channel(channel_record* channel, const uint8_t* bytes, size_t length) {
    unpacked<QV7__Channel> message{qv7__channel__unpack(nullptr, length, bytes), qv7__channel__free_unpacked};
    if (!message.message) return 0;
    if (channel) channel_from_message(*channel, *message.message);
    return 1;
}

uint32_t orbital_text_parse(const char* text) {
    // The last character is the hemisphere letter; the number before it is read with one decimal,
    // truncated, in integer arithmetic so that 19.2 gives exactly 192.
    size_t length = strnlen(text, 8);
    if (length == 0) return 0;
    bool west = text[length - 1] == 'W';
    uint32_t tenths = 0;
    size_t i = 0;
    while (i < length - 1 && text[i] == ' ') ++i;
    for (; i < length - 1 && text[i] >= '0' && text[i] <= '9'; ++i) tenths = tenths * 10 + (text[i] - '0');
    tenths *= 10;
    if (i < length - 1 && text[i] == '.' && i + 1 < length - 1 && text[i + 1] >= '0' && text[i + 1] <= '9')
        tenths += text[i + 1] - '0';
    return std::min(tenths, kOrbitalPosition) | (west ? kOrbitalWest : 0);
}

void quality_mark_to_message(const quality_mark& mark, QV7__QualityMark* message, msg_arena&) {
    // The signed limits travel as their unsigned 32-bit bit patterns, each only when not zero.
    if (mark.min) set_optional(message->has_min, message->min, static_cast<uint32_t>(mark.min));
    if (mark.max) set_optional(message->has_max, message->max, static_cast<uint32_t>(mark.max));
    if (mark.th_min) set_optional(message->has_th_min, message->th_min, static_cast<uint32_t>(mark.th_min));
    if (mark.th_max) set_optional(message->has_th_max, message->th_max, static_cast<uint32_t>(mark.th_max));
}

void check_mod_analog_to_message(const quality_mark& level, const quality_mark& cn, const quality_mark* va,
                                 QV7__CheckMod* message, msg_arena& arena) {
    message->level = new_mark_message(&level, arena);
    message->cn = new_mark_message(&cn, arena);
    message->va = new_mark_message(va, arena);
}

void check_mod_digital_to_message(const quality_mark& level, const quality_mark& cn, const quality_mark* mer,
                                  const quality_mark* cber, const quality_mark* vber, const quality_mark* lm,
                                  QV7__CheckMod* message, msg_arena& arena) {
    message->level = new_mark_message(&level, arena);
    message->cn = new_mark_message(&cn, arena);
    message->mer = new_mark_message(mer, arena);
    message->cber = new_mark_message(cber, arena);
    message->vber = new_mark_message(vber, arena);
    message->lm = new_mark_message(lm, arena);
}

int profile_to_message(const quality_profile& profile, QV7__CheckMark* message, msg_arena& arena) {
    message->id = static_cast<uint32_t>(profile.id);
    message->n_name = kLanguageCount;
    message->name = arena.array<char*>(kLanguageCount);
    message->n_icon_name = kLanguageCount;
    message->icon_name = arena.array<char*>(kLanguageCount);
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        message->name[lang] =
            field_text(arena, profile.names[lang], PROFILE_NAME_SIZE, PROFILE_NAME_SIZE - 1);
        message->icon_name[lang] =
            field_text(arena, profile.icons[lang], PROFILE_ICON_NAME_SIZE, PROFILE_ICON_NAME_SIZE - 1);
    }
    const int units = units_index(profile.units);
    message->units = arena.text(kUnitTexts[units]);
    for (size_t s = 0; s < kSections.size(); ++s) {
        const section_marks& section = kSections[s];
        auto* mod = arena.message(qv7__check_mod__init);
        if (s == 0)
            check_mod_analog_to_message(profile.marks[section.level], profile.marks[section.cn],
                                        mark_at(profile, section.va), mod, arena);
        else
            check_mod_digital_to_message(profile.marks[section.level], profile.marks[section.cn],
                                         mark_at(profile, section.mer), mark_at(profile, section.cber),
                                         mark_at(profile, section.vber), mark_at(profile, section.lm), mod,
                                         arena);
        message->*section.field = mod;
    }
    return 1;
}

int profile_to_buffer(const quality_profile& profile, std::vector<uint8_t>& out) {
    msg_arena arena;
    auto* message = arena.message(qv7__check_mark__init);
    profile_to_message(profile, message, arena);
    return pack_message(message, qv7__check_mark__get_packed_size, qv7__check_mark__pack, out);
}

void message_to_quality_mark(quality_mark* mark, const QV7__QualityMark* message) {
    *mark = quality_mark{};
    if (!message) return;
    if (message->has_min) mark->min = static_cast<int32_t>(message->min);
    if (message->has_max) mark->max = static_cast<int32_t>(message->max);
    if (message->has_th_min) mark->th_min = static_cast<int32_t>(message->th_min);
    if (message->has_th_max) mark->th_max = static_cast<int32_t>(message->th_max);
}

int message_to_profile(quality_profile* profile, const uint8_t* bytes, size_t length) {
    unpacked<QV7__CheckMark> message{qv7__check_mark__unpack(nullptr, length, bytes),
                                     qv7__check_mark__free_unpacked};
    if (!message.message) return 0;
    if (!profile) return 1;
    const QV7__CheckMark& m = *message.message;
    quality_profile result{};
    result.id = static_cast<int32_t>(m.id);
    language_texts_from_message(result.names, m.n_name, m.name);
    language_texts_from_message(result.icons, m.n_icon_name, m.icon_name);
    result.units = 0;
    for (size_t u = 0; u < kUnitTexts.size(); ++u)
        if (m.units && strcmp(m.units, kUnitTexts[u]) == 0) result.units = static_cast<int32_t>(u);
    for (const section_marks& section : kSections) {
        const QV7__CheckMod* mod = m.*section.field;
        if (!mod) continue;
        mark_from_message(result, section.level, mod->level);
        mark_from_message(result, section.cn, mod->cn);
        mark_from_message(result, section.va, mod->va);
        mark_from_message(result, section.mer, mod->mer);
        mark_from_message(result, section.cber, mod->cber);
        mark_from_message(result, section.vber, mod->vber);
        mark_from_message(result, section.lm, mod->lm);
    }
    *profile = result;
    return 1;
}

const char* profile_icon_name() {
    static thread_local char icon[7];
    const quality_profile* profile = g_sources.active_profile ? g_sources.active_profile() : nullptr;
    if (!profile) return nullptr;
    copy_text(icon, sizeof icon, profile->icons[setting_language()], PROFILE_ICON_NAME_SIZE);
    return icon;
}

int scr_multiswitch_deserialize(scr_multiswitch* record, const QV7__SCRSwitch* message) {
    if (!message) {
        printf("Error al deserializar multiswitch scr\n");
        return 0;
    }
    record->id = message->id;
    copy_text(record->name, sizeof record->name, message->name ? message->name : "", SIZE_MAX);
    record->standard = message->standard;
    size_t bands = std::min<size_t>(message->n_freqs, SCR_MAX_BANDS);  // the record holds 32 bands
    record->band_count = static_cast<int32_t>(bands);
    std::copy_n(message->freqs, bands, record->frequencies);
    printf("Deserializo multiswitch Id:%d name %s standard %d num_freqs: %d \n", record->id, record->name,
           record->standard, record->band_count);
    return 1;
}

int message_to_scr_multiswitch(scr_multiswitch* record, const uint8_t* bytes, size_t length) {
    unpacked<QV7__SCRSwitch> message{qv7__scrswitch__unpack(nullptr, length, bytes),
                                     qv7__scrswitch__free_unpacked};
    if (!message.message) return 0;
    if (!record) return 1;
    scr_multiswitch result{};
    scr_multiswitch_deserialize(&result, message.message);
    *record = result;
    return 1;
}

int scr_multiswitch_to_buffer(const scr_multiswitch& record, std::vector<uint8_t>& out) {
    msg_arena arena;
    auto* message = arena.message(qv7__scrswitch__init);
    message->id = record.id;
    message->name = field_text(arena, record.name, sizeof record.name, SCR_NAME_SIZE - 1);
    message->standard = record.standard;
    size_t bands = static_cast<size_t>(std::clamp(record.band_count, 0, SCR_MAX_BANDS));
    message->n_freqs = bands;
    message->freqs = arena.array<uint32_t>(bands);
    std::copy_n(record.frequencies, bands, message->freqs);
    return pack_message(message, qv7__scrswitch__get_packed_size, qv7__scrswitch__pack, out);
}

int log_channel_to_buffer(const plan_record& plan, const channel_record& channel, std::vector<uint8_t>& out) {
    msg_arena arena;
    auto* message = arena.message(qv7__plan__init);
    plan_to_message(plan, false, false, message, arena);
    message->n_channels = 1;
    message->channels = arena.array<QV7__Channel*>(1);
    message->channels[0] = new_channel_message(channel, true, plan_is_satellite(plan), arena);
    return log_to_buffer(0, message, out, arena);
}

int log_plan_to_buffer(const plan_record& plan, std::vector<uint8_t>& out) {
    // A scan saved before it reached every channel: the channels not measured yet are stored as
    // such, not as a level and C/N of 0 judged bad.
    std::vector<channel_record> channels;
    if (plan.channels) channels.reserve(plan.channel_count);
    for (size_t i = 0; plan.channels && i < plan.channel_count; ++i)
        channels.push_back(channel_as_scanned(plan.channels[i]));
    plan_record scanned = plan;
    scanned.channels = channels.empty() ? nullptr : channels.data();
    msg_arena arena;
    auto* message = arena.message(qv7__plan__init);
    current_plan_to_message(scanned, message, arena);
    return log_to_buffer(1, message, out, arena);
}
