// meterlink: the command-line client of the meter's remote-control service. It finds meters by
// discovery or sends the requested commands to one meter, in a fixed order, one request each.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/crc32.h"
#include "core/factory_text.h"
#include "core/serial.h"
#include "platform/platform.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tools/meterlink/meterlink_client.h"
#include "tools/meterlink/meterlink_print.h"

namespace {

constexpr const char* kOptions =
    "i:N:AFwm:qI:oM:S:P:B:K:vn:x:c:f:r:t:l:a:b:g:y:pRVksz:W:uU:LZ:CD:d:E:GOJjTY:Xh";
constexpr int kUsageStatus = -1;
constexpr int kSpectrumBins = 1024;
constexpr int kPlotReply = 533;
constexpr int kLnbInfo = 255;
// CMD_GETCHANNEL of the meter answers eight 32-bit values.
constexpr int kChannelValuesReply = 32;

// The options given, with their argument ("" for those without one).
using option_set = std::map<char, std::string>;

struct session {
    frame_reader& link;
    const char* address;
    const option_set& options;
    int number(char option) const { return atoi(options.at(option).c_str()); }
    const char* text(char option) const { return options.at(option).c_str(); }
};

std::vector<uint8_t> le(unsigned value, int width) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

int request(const session& s, uint8_t code, const std::vector<uint8_t>& data = {},
            std::vector<uint8_t>* reply = nullptr) {
    return monitor_request(s.link, code, data, reply);
}

// A reading command succeeded when its reply has exactly the expected length.
bool read_exact(const session& s, uint8_t code, int expected, std::vector<uint8_t>& reply,
                const std::vector<uint8_t>& data = {}) {
    return request(s, code, data, &reply) == expected;
}

void ok_or(bool ok, const char* fail = "Error") {
    printf("%s\n", ok ? "OK" : fail);
}

// ---- setters: one line, then OK / Error (Fail for the tuning commands) ------------------------------

struct setter {
    char option;
    uint8_t code;
    int width;         // bytes of the value sent; 0: the command has no data
    const char* text;  // printf format: the value (when width > 0) and the address
    const char* fail;
};

const setter kSetters[] = {
    {'m', CMD_SETREMOTE, 1, "Poniendo modo remoto %d (%s) ... ", "Error"},
    {'q', CMD_QUIT, 0, "Enviando señal de apagado (%s) ... ", "Error"},
    {'o', CMD_POWEROFF, 0, "Apagando equipo remoto (%s) ... ", "Error"},
    {'n', CMD_SETPLAN, 1, "Cambia a plan de canales %d (%s) ...", "Error"},
    {'x', CMD_SETCHANNEL, 1, "Cambia a canal %d (%s) ...", "Error"},
    {'c', CMD_SETFI, 2, "Setting FI to %d MHz (%s) ...", "Fail"},
    {'f', CMD_SETFREQ, 4, "Setting frequency to %d MHz (%s) ...", "Fail"},
    {'r', CMD_SETPREAMP, 1, "Setting preAmp to %d (%s) ...", "Fail"},
    {'t', CMD_SETPOSTAMP, 1, "Setting postAmp to %d (%s) ...", "Fail"},
    {'l', CMD_SETAGC2, 1, "Setting LNA gain to %d (%s) ...", "Fail"},
    {'a', CMD_SETGAINIF, 1, "Setting IF gain to %d (%s) ...", "Fail"},
    {'b', CMD_SETFILTER, 1, "Setting filter to %d (%s) ...", "Fail"},
    {'g', CMD_SETGAINPATH, 1, "Setting gain to %d (%s) ...", "Fail"},
    {'y', CMD_SETAGC1, 1, "Setting att to %d (%s) ...", "Fail"},
    {'u', CMD_UPDATE, 0, "Enviando solicitud de actualización de SW (%s) ...", "Error"},
    {'U', CMD_RELOADFILES, 1, "Reseteando ficheros %d QV7 (%s) ...", "Error"},
    {'L', CMD_DELETELOGS, 0, "Borrando logs de QV7 (%s) ...", "Error"},
    {'Z', CMD_SETZONE, 1, "Configurando región QV7 a %d (%s) ...", "Error"},
    {'C', CMD_RESETCONFIG, 0, "Reseteando configuración QV7 (%s) ...", "Error"},
    {'D', CMD_SETADMODE, 1, "Configurando modo A/D del QV7 a %d (%s) ...", "Error"},
    {'E', CMD_SETTRACES, 2, "Configurando número de trazas del QV7 a %d (%s) ...", "Error"},
    {'G', CMD_SAVELOG, 0, "Guardando medida del QV7 (%s) ...", "Error"},
    {'X', CMD_RESETSW, 0, "Reseteando SW QV7 (%s) ...", "Error"},
};

void run_setter(const session& s, const setter& command) {
    std::vector<uint8_t> data;
    if (command.width > 0) {
        int value = s.number(command.option);
        printf(command.text, value, s.address);
        unsigned wire =
            command.option == 'f' ? static_cast<unsigned>(value) * 1000000u : static_cast<unsigned>(value);
        data = le(wire, command.width);
    } else {
        printf(command.text, s.address);
    }
    fflush(stdout);
    ok_or(request(s, command.code, data) == 0, command.fail);
}

// ---- factory texts -----------------------------------------------------------------------------

struct serial_setter {
    char option;
    uint8_t kind;
    const char* text;
};

const serial_setter kSerialSetters[] = {
    {'M', kFactoryKindModel, "Configurando referencia QV7 (%s) ... "},
    {'S', 0, "Configurando número de serie QV7 (%s) ... "},
    {'P', 6, "Configurando número de serie Premontado (%s) ... "},
    {'B', 1, "Configurando número de serie placa base (%s) ... "},
    {'K', 2, "Configurando número de serie placa teclado (%s) ... "},
};

void run_serial_setter(const session& s, const serial_setter& command) {
    printf(command.text, s.address);
    fflush(stdout);
    std::vector<uint8_t> data(1 + kFactoryTextName, 0);
    data[0] = command.kind;
    const char* text = s.text(command.option);
    memcpy(data.data() + 1, text, strnlen(text, kFactoryTextName));
    // The meter keeps the number after the hyphen in one byte: a text it cannot store is not sent.
    const std::string sent(reinterpret_cast<const char*>(data.data() + 1), strnlen(text, kFactoryTextName));
    uint8_t name[kFactoryTextName], number = 0;
    if (command.kind != kFactoryKindModel && !factory_text_split(sent.c_str(), name, &number)) {
        printf("Error: \"%s\" no se puede grabar (NOMBRE-NÚMERO, con un número de 0 a %d)\n", sent.c_str(),
               kFactoryTextNumberMax);
        return;
    }
    ok_or(request(s, CMD_SETSERIAL, data) == 0);
}

// ---- readings ------------------------------------------------------------------------------------

void run_power_status(const session& s) {
    printf("Leyendo alimentación de %-15s: ", s.address);
    fflush(stdout);
    std::vector<uint8_t> reply;
    if (read_exact(s, CMD_GETPOWERSTATUS, 10, reply))
        print_power_status(reply.data());
    else
        puts("Error");
}

void run_factory_mode(const session& s) {
    int mode = s.number('I');
    if (request(s, CMD_SETFACTORY, le(static_cast<unsigned>(mode), 1)) == 0)
        printf("OK Modo Fabricacion %d\n", mode);
    else
        puts("Error");
}

void run_data_block(const session& s) {
    struct text_reading {
        uint8_t kind;
        const char* error;
        const char* missing;
        char value[17];
    };
    text_reading texts[] = {
        {8, "Error leyendo modelo (%s)\n", "No modelo", {}},
        {0, "Error leyendo número de serie QV7 (%s)\n", "No serial", {}},
        {6, "Error leyendo número de serie premontado (%s)\n", "No serial", {}},
        {1, "Error leyendo número de serie placa base (%s)\n", "No serial", {}},
        {2, "Error leyendo número de serie teclado (%s)\n", "No serial", {}},
    };
    std::vector<uint8_t> reply;
    for (text_reading& t : texts) {
        if (read_exact(s, CMD_GETSERIAL, 16, reply, {t.kind}))
            factory_text_copy(reply.data(), t.value);
        else
            printf(t.error, s.address);
    }
    uint8_t mac[6] = {};
    if (read_exact(s, CMD_GETMAC, 6, reply))
        memcpy(mac, reply.data(), 6);
    else
        printf("Error leyendo MAC (%s)\n", s.address);
    const char* version_errors[] = {"Error leyendo version SW (%s)\n", "Error leyendo version FPGA (%s)\n",
                                    "Error leyendo version BAT (%s)\n"};
    char versions[3][16] = {};
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint8_t> data;
        if (kind != 0) data.push_back(static_cast<uint8_t>(kind));
        if (read_exact(s, CMD_GETVERSION, 15, reply, data))
            memcpy(versions[kind], reply.data(), 15);
        else
            printf(version_errors[kind], s.address);
    }
    const char* labels[] = {"Modelo   : ", "QV7      : ", "PREMONT. : ", "MAIN     : ", "KEYBOARD : "};
    printf("Datos %s:\n", s.address);
    for (int i = 0; i < 5; ++i)
        printf("%s%s\n", labels[i], texts[i].value[0] ? texts[i].value : texts[i].missing);
    printf("MAC      : ");
    for (int i = 0; i < 5; ++i) printf("%02x:", mac[i]);
    printf("%02x\n", mac[5]);
    printf("SW       : %s\n", versions[0]);
    printf("SW FPGA  : %s\n", versions[1]);
    printf("SW BAT   : %s\n\n", versions[2]);
}

struct reading {
    char option;
    uint8_t code;
    int expected;
    const char* text;
    const char* error;
};

const reading kReadings[] = {
    {'p', CMD_GETPWR, 2, "Leyendo valores de potencia del Freescale (%s): ", "Error in get_pwr"},
    {'R', CMD_GETRFPWR, 2, "Leyendo valores del detector de potencia RF (%s): ", "Error in get_rfpwr"},
    {'V', CMD_GETVCAG, 1, "Leyendo valores de VCAG (%s): ", "Error in get_vcag"},
    {'k', CMD_GETTEMP, 1, "Leyendo valores de temperatura (%s): ", "Error in get_temp"},
    {'s', CMD_GETADCSAT, 1, "Leyendo valores saturación ADC (%s): ", "Error getting ADC saturation"},
};

void print_reading(char option, const uint8_t* r) {
    switch (option) {
        case 'p':
            printf("IF=%d RF=%d\n", static_cast<int8_t>(r[0]), static_cast<int8_t>(r[1]));
            break;
        case 'R':
            printf("%d\n", static_cast<int16_t>(r[0] | (r[1] << 8)));
            break;
        case 'V':
            printf("%d\n", r[0]);
            break;
        case 'k':
            printf("%d C\n", static_cast<int8_t>(r[0]));
            break;
        default:
            printf("ADC sat = %d\n", r[0]);
            break;
    }
}

void run_reading(const session& s, const reading& command) {
    printf(command.text, s.address);
    fflush(stdout);
    std::vector<uint8_t> reply;
    if (read_exact(s, command.code, command.expected, reply))
        print_reading(command.option, reply.data());
    else
        puts(command.error);
}

// Writes a file of the meter's file system (on the bench, under the bench root).
bool write_file(const char* path, const uint8_t* data, size_t size) {
    FILE* f = plat_fopen(plat_device_path(path), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void run_spectrum(const session& s) {
    std::vector<uint8_t> reply;
    std::vector<uint8_t> data = le(0, 2);
    std::vector<uint8_t> last = le(kSpectrumBins - 1, 2);
    data.insert(data.end(), last.begin(), last.end());
    if (read_exact(s, CMD_GETESPECTRO, (kSpectrumBins + 1) * 2, reply, data) &&
        write_file(s.text('z'), reply.data(), kSpectrumBins * 2))
        printf("Saving espectrum in %s\n", s.text('z'));
    else
        puts("Error in get_espectro");
}

void run_plot(const session& s) {
    std::vector<uint8_t> reply;
    int length = request(s, CMD_GETPLOT, {}, &reply);
    int count = length >= 2 ? reply[0] | (reply[1] << 8) : -1;
    if (length != kPlotReply || (count + 2) * 2 + 1 != length) {
        puts("Error in get_plot");
        return;
    }
    int trace_bytes = count * 2;
    int reference = reply[2 + trace_bytes] | (reply[3 + trace_bytes] << 8);
    int span = reply[4 + trace_bytes];
    if (!write_file(s.text('W'), reply.data() + 2, static_cast<size_t>(trace_bytes))) {
        puts("Error in get_plot");
        return;
    }
    printf("Saving plot in %s (Size %d Ref %d Span %d)\n", s.text('W'), count, reference, span);
}

void run_lnb(const session& s) {
    int choice = s.number('d');
    if (choice != kLnbInfo) {
        printf("Configurando LNB QV7 a %d (%s) ...", choice, s.address);
        fflush(stdout);
        std::vector<uint8_t> reply;
        ok_or(read_exact(s, CMD_SETLNB, 1, reply, le(static_cast<unsigned>(choice), 1)) && reply[0] == 1);
        return;
    }
    printf("GET LNB INFO LNB QV7 a (%s) ...", s.address);
    fflush(stdout);
    std::vector<uint8_t> reply;
    lnb_state lnb{};
    if (request(s, CMD_GETLNB, {}, &reply) <= 0 || deserialize_lnb(reply.data(), reply.size(), &lnb) < 0) {
        ok_or(false);
        return;
    }
    print_lnb(lnb);
}

void run_channel(const session& s) {
    printf("Leyendo medida (%s): ", s.address);
    fflush(stdout);
    std::vector<uint8_t> reply;
    int length = request(s, CMD_GETCHANNEL, {}, &reply);
    if (length == kChannelValuesReply) return print_channel_values(reply.data());
    channel_record channel{};
    if (length > 0 && deserialize_channel_measures(reply.data(), reply.size(), &channel) > 0)
        return print_channel(channel);
    if (length > 0) puts("Error deserializando en get_channel");
    puts("Error en getchannel");
}

void run_config(const session& s) {
    printf("Leyendo configuración (%s):\n", s.address);
    std::vector<uint8_t> reply;
    config_record record{};
    if (request(s, CMD_GETCONFIG, {}, &reply) <= 0 ||
        deserialize_config(reply.data(), reply.size(), &record) < 0) {
        puts("Error en getconfig");
        return;
    }
    print_config(record);
}

void run_profile(const session& s) {
    printf("Leyendo profile (%s): ", s.address);
    std::vector<uint8_t> reply;
    quality_profile profile{};
    if (request(s, CMD_GETPROFILE, {}, &reply) <= 0 ||
        deserialize_profile(reply.data(), reply.size(), 0, &profile) < 0) {
        puts("Error en getprofile");
        return;
    }
    print_profile(profile);
}

void run_time(const session& s) {
    printf("Ajustando fecha/hora del QV7 (%s): ", s.address);
    fflush(stdout);
    // The whole 64-bit time, so that dates after 2038 reach the meter right.
    uint64_t now = static_cast<uint64_t>(time(nullptr));
    std::vector<uint8_t> data;
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(now >> (8 * i)));
    ok_or(request(s, CMD_SETTIME, data) == 0);
}

void run_exec(const session& s) {
    const char* text = s.text('Y');
    printf("Ejecutando comando remoto \"%s\" en QV7 (%s): ", text, s.address);
    fflush(stdout);
    std::vector<uint8_t> data(text, text + strlen(text));
    uint32_t crc = crc32_mpeg(data.data(), static_cast<long>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(crc >> shift));
    ok_or(request(s, CMD_EXEC, data) == 0);
}

// ---- the fixed order ------------------------------------------------------------------------------

// -b (CMD_SETFILTER) before -g: the filter switches the path and the band that the gain applies to.
const char kOrder[] = "wmqIoMSPBKvnxcfrtlabgypRVkszWuULZCDdEGOJjTYX";

void run_option(const session& s, char option) {
    for (const setter& c : kSetters)
        if (c.option == option) return run_setter(s, c);
    for (const serial_setter& c : kSerialSetters)
        if (c.option == option) return run_serial_setter(s, c);
    for (const reading& c : kReadings)
        if (c.option == option) return run_reading(s, c);
    switch (option) {
        case 'w':
            return run_power_status(s);
        case 'I':
            return run_factory_mode(s);
        case 'v':
            return run_data_block(s);
        case 'z':
            return run_spectrum(s);
        case 'W':
            return run_plot(s);
        case 'd':
            return run_lnb(s);
        case 'O':
            return run_channel(s);
        case 'J':
            return run_config(s);
        case 'j':
            return run_profile(s);
        case 'T':
            return run_time(s);
        case 'Y':
            return run_exec(s);
        default:
            return;
    }
}

// The name of a serial number written as NAME-NUMBER: the meter keeps the number apart and its
// discovery compares the name alone, so that a serial given as it was written ("QV7SN-255", which
// the meter lists as "QV7SN") finds the meter. The number cannot be checked: no reply carries it.
std::string serial_name(const std::string& serial) {
    return serial.substr(0, serial.find('-'));
}

int usage() {
    print_usage();
    return kUsageStatus;
}

// The numeric options and the values their request can carry: one byte, 16 bits, the IF range of
// -c, and for -f the MHz whose Hz fit the 32-bit field. A value outside is a usage error, so that
// no number reaches the meter cut to its field (-x -1 would select channel 255).
struct number_option {
    char option;
    long low, high;
};
constexpr number_option kNumberOptions[] = {
    {'m', 0, 255}, {'I', 0, 255}, {'n', 0, 255}, {'x', 0, 255},   {'r', 0, 255},     {'t', 0, 255},
    {'l', 0, 255}, {'a', 0, 255}, {'b', 0, 255}, {'g', 0, 255},   {'y', 0, 255},     {'U', 0, 255},
    {'Z', 0, 255}, {'D', 0, 255}, {'d', 0, 255}, {'E', 0, 65535}, {'c', 1070, 1090}, {'f', 1, 4294},
};

// What is wrong with an option's argument, in one line ("" when nothing: a decimal number within
// the option's range, or an option that takes no number).
std::string number_problem(char option, const char* text) {
    for (const number_option& n : kNumberOptions) {
        if (n.option != option) continue;
        char* end = nullptr;
        errno = 0;
        const long value = strtol(text, &end, 10);
        char line[160];
        if (end == text || *end != '\0' || errno != 0)
            snprintf(line, sizeof line, "-%c %s: no es un número (de %ld a %ld)", option, text, n.low,
                     n.high);
        else if (value < n.low || value > n.high)
            snprintf(line, sizeof line, "-%c %s: fuera de rango (de %ld a %ld)", option, text, n.low, n.high);
        else
            return "";
        return line;
    }
    return "";
}

// Reads the options; false for a usage error, with the argument at fault named in *problem (empty
// for -h, which asks for the usage).
bool parse_options(int argc, char** argv, option_set& options, std::string* problem) {
    opterr = 0;  // the line below names the fault instead of getopt's own
    int c;
    while ((c = getopt(argc, argv, kOptions)) != -1) {
        if (c == 'h') return false;
        if (c == '?' || c == ':') {
            const std::string option = std::string("-") + static_cast<char>(optopt);
            const bool known = optopt != ':' && strchr(kOptions, optopt) != nullptr;
            *problem = known ? option + ": falta su valor" : "opción desconocida: " + option;
            return false;
        }
        options[static_cast<char>(c)] = optarg ? optarg : "";
        if (optarg && !(*problem = number_problem(static_cast<char>(c), optarg)).empty()) return false;
    }
    if (optind != argc) {
        *problem = std::string("argumento de más: ") + argv[optind];
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (plat_init("meterlink") != 0) return 1;
    if (argc < 2) return usage();
    option_set options;
    std::string problem;
    if (!parse_options(argc, argv, options, &problem)) {
        // The argument at fault first, on the error stream; then the usage as always.
        if (!problem.empty()) fprintf(stderr, "meterlink: %s\n", problem.c_str());
        return usage();
    }

    if (options.count('F')) {
        std::vector<meter_record> meters;
        discover_meters(meters);
        print_meters(meters);
        return 0;
    }
    std::string target = options.count('i') ? options['i'] : "127.0.0.1";
    meter_record meter{};
    if (options.count('N') || options.count('A')) {
        std::vector<meter_record> meters;
        bool found = false;
        if (options.count('N')) {
            const std::string& serial = options['N'];
            found = find_meter_by_serial(serial.c_str(), &meter) == 1 ||
                    (serial.find('-') != std::string::npos &&
                     find_meter_by_serial(serial_name(serial).c_str(), &meter) == 1);
        } else if (discover_meters(meters) > 0) {
            meter = meters[0];
            found = true;
        }
        if (!found) {
            puts(METERLINK_NOT_FOUND);
            return 0;
        }
        target = meter.address;
    }
    int fd = tcp_connect(target.c_str(), monitor_port_get());
    if (fd < 0) {
        printf("Error opening connection with %s\n", target.c_str());
        return 0;
    }
    frame_reader link(fd);
    session s{link, target.c_str(), options};
    for (const char* o = kOrder; *o; ++o)
        if (options.count(*o)) run_option(s, *o);
    close(fd);
    return 0;
}
