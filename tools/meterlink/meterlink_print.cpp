// The texts that meterlink prints.
#include "tools/meterlink/meterlink_print.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/languages.h"

const char* const METERLINK_NOT_FOUND = "No se ha encontrado ningún QV7";

namespace {

const char* const kUsage[] = {
    "Uso: client [-koIqps][-i ip] [-f frequency] [-l LNA gain] [-c FI] [-y att]",
    "[-a ifgain] [-r preAmp] [-t postAmp] [-g gainfilter] [-b passfilter]",
    "[-S serie] [-B serie] [-P serie] [-K serie] [-M mac] [-m remote_mode]",
    "[-u] [-C] [-L] [-X] [-D mode] [-d lnb] [-E ntrazas] [-G] [-O][-T]",
    " -i ip         : dirección IP del servidor",
    " -f frequency  : frecuencia a sintonizar",
    " -c FI         : frecuencia intermedia (1070-1090)",
    " -l LNAgain    : ganancia LNA (0-63)",
    " -a ifgain     : ganancia IF (0-3)",
    " -r preAmp     : activa/desactiva preAmp",
    " -t postAmp    : activa/desactiva postAmp",
    " -p            : lee potencias Freescale",
    " -s            : lee valores saturación ADC",
    " -g gainfilter : filtro de ganancia (0, 1->GALI, 2->BGA, 3->ATT)",
    " -b passfilter : filtro de frecuencia (0, 1->F5-110, 2->F110-470, 3->F470->1000)",
    " -z file       : captura el espectro y lo guarda en el fichero",
    " -n planid     : cambia plan de canales (QV7)",
    " -x channel    : cambia canal (QV7)",
    " -y  att       : configura atenuación (0-7)",
    " -v            : lee valores de configuración",
    " -S serie      : configura número de serie del equipo",
    " -P serie      : configura número de serie de premontado",
    " -B serie      : configura número de serie de la placa base",
    " -K serie      : configura número de serie de la placa del teclado",
    " -M modelo     : Modelo del QV7",
    " -o            : apaga equipo (sólo en batería)",
    " -R            : lee tensión del detector de potencia RF",
    " -V            : lee tensión VCAG",
    " -I mode       : modo fabricacion (0,1)",
    " -q            : finaliza el monitor",
    " -m mode       : modo remoto",
    " -k            : lee temperatura del equipo",
    " -u            : actualiza software del equipo",
    " -U            : actualiza ficheros [0: planes, 1:scr 2: perfiles]",
    " -C            : inicializa configuración de equipo",
    " -L            : inicializa registros de medidas",
    " -F            : busca los QV7 conectados",
    " -A            : realiza la petición en todos los QV7 conectados",
    " -N serie      : realiza la petición en el QV7 con el número de serie indicado",
    " -Z zona       : configura la región del QV7ARIA (0: EU, 1:NEA, 2:ME, 3:LATAM, 4:APAC, 5:RSA)",
    " -w            : lee el estado de alimentación",
    " -X            : resetea SW QV7",
    " -d lnb\t       : configura LNB (0:OFF 1:13V 2:18V 3:24V/13V22KHz 4:18V22KHz 255:GET_LNB_INFO)",
    " -D mode       : configura modo A/D (0->AUTO, 1->Analógico, 2->Digital)",
    " -E ntrazas    : configura el número de trazas del espectro",
    " -G            : guarda una medida remota",
    " -O            : visualiza las medidas del QV7",
    " -T            : actualiza hora y fecha del QV7",
    " -Y cmd        : ejecuta un comando remoto",
    " -W file       : captura la gráfica de la aplicación espectro",
    " -j            : lee perfil actual",
    " -J            : lee configuración actual",
};

int u16_le(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

int32_t s32_le(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// What the screens draw for a value not measured yet.
constexpr const char* kNotMeasured = "___";

// A value in tenths as "%.1f", or "___" when it is the mark of a value not measured yet (a level
// or C/N of a channel not measured since it was tuned; 0 for those that are 0 until measured).
std::string tenths_text(int32_t value, int32_t not_measured) {
    if (value == not_measured) return kNotMeasured;
    char text[32];
    snprintf(text, sizeof text, "%.1f", value / 10.0);
    return text;
}

// A packed error ratio (exponent x 100 + mantissa in tenths) as "m.mE-e", "___" when not measured
// (0, the ratio of a channel not locked).
void print_ratio(const char* name, int32_t packed) {
    if (packed == 0)
        printf("%s %s ", name, kNotMeasured);
    else
        printf("%s %.1fE-%d ", name, (packed % 100) / 10.0, packed / 100);
}

}  // namespace

void print_usage() {
    for (const char* line : kUsage) printf("%s\n", line);
}

void factory_text_copy(const uint8_t* text, char out[17]) {
    memcpy(out, text, 16);
    out[16] = '\0';
    if (static_cast<uint8_t>(out[0]) == 0xFF) out[0] = '\0';
}

void print_meters(const std::vector<meter_record>& meters) {
    if (meters.empty()) {
        puts(METERLINK_NOT_FOUND);
        return;
    }
    printf("Encontrados %d dispositivos:\n", static_cast<int>(meters.size()));
    for (const meter_record& m : meters) {
        char serial[17];
        char model[17];
        factory_text_copy(reinterpret_cast<const uint8_t*>(m.serial), serial);
        memcpy(model, m.model, 16);
        model[16] = '\0';
        if (static_cast<uint8_t>(model[0]) == 0xFF) strcpy(model, "XXXXXX");
        printf("%s\t(%02x:%02x:%02x:%02x:%02x:%02x):", m.address, m.mac[0], m.mac[1], m.mac[2], m.mac[3],
               m.mac[4], m.mac[5]);
        printf(m.factory_mode ? " %16s %12s  QV7ARIA %6s (factory mode)\n" : " %16s %12s  QV7ARIA %6s\n",
               serial, m.version, model);
    }
}

void print_power_status(const uint8_t* s) {
    int flags = s[0];
    int supply = u16_le(s + 1);
    int battery = u16_le(s + 3);
    int current = u16_le(s + 5);
    int percent = s[9];
    char battery_text[32];
    // 0 % from a meter on its supply means no battery; a meter that runs on its battery, or charges
    // it, has one, however empty.
    const bool has_battery = (flags & 0x0D) != 0;
    if (percent == 0 && !has_battery)
        snprintf(battery_text, sizeof battery_text, "Batería ausente");
    else
        snprintf(battery_text, sizeof battery_text, "%03d%%", percent);
    printf("Vdc=%2d.%02dV Vbat=%.2fV Ibat=%04dmA  %s ", supply / 100, supply % 100, battery / 100.0, current,
           battery_text);
    if (flags & 0x01) printf("CHARGING ");
    if (flags & 0x04) printf("FULLCHARGE ");
    printf((flags & 0x08) ? "VBAT " : "EXT ");
    printf("\n");
}

void print_channel_values(const uint8_t* v) {
    int32_t value[8];
    for (int i = 0; i < 8; ++i) value[i] = s32_le(v + 4 * i);
    printf("Std %d Lock %d Pwr %s CN %s ", value[0], value[1],
           tenths_text(value[2], kLevelUnmeasured).c_str(), tenths_text(value[3], kLevelUnmeasured).c_str());
    print_ratio("BER", value[4]);
    print_ratio("PostBER", value[5]);
    printf("MER %s LKM %s\n", tenths_text(value[6], 0).c_str(), tenths_text(value[7], 0).c_str());
}

void print_lnb(const lnb_state& lnb) {
    puts("OK");
    printf("TensionSel %d%sV\n", lnb.set_voltage / 10, lnb.tone ? "+22KHz" : "");
    printf("Tension    %d.%dV\n", lnb.measured_voltage / 1000, (lnb.measured_voltage % 1000) / 100);
    printf("Corriente  %dmA\n", lnb.measured_current);
}

void print_config(const config_record& record) {
    // A language the table does not know is shown by number only.
    const char* language = language_known(record.lang) ? language_of(record.lang).name : "?";
    printf("Version %s\n", record.version);
    printf("App %d\n", record.start_screen);
    printf("IP %s\n", record.ip_address);
    printf("Lang %d %s\n", record.lang, language);
}

void print_profile(const quality_profile& p) {
    const quality_mark& power = p.marks[3];
    const quality_mark& cn = p.marks[4];
    printf("%d %s - Pwr (%.1f/%.1f/%.1f) CN (%.1f/%.1f)\n", p.id, p.names[0], power.min / 10.0,
           power.max / 10.0, power.th_min / 10.0, cn.min / 10.0, cn.th_min / 10.0);
}

void print_channel(const channel_record& c) {
    printf("Channel %s (%s) Freq %.2f MHz BW %d MHz ", c.name, c.plan_name, c.frequency / 1e6,
           static_cast<int>(c.bandwidth / 1000000));
    if (c.kind != CHANNEL_KIND_ANALOG)
        printf("Pwr %s CN %s MER %s BW %d\n", tenths_text(c.level, kLevelUnmeasured).c_str(),
               tenths_text(c.cn, kLevelUnmeasured).c_str(), tenths_text(c.mer, 0).c_str(),
               static_cast<int>(c.bandwidth / 1000000));
    else
        printf("V %s A %s CN %s\n", tenths_text(c.analog_level, kLevelUnmeasured).c_str(),
               tenths_text(c.audio_level, kLevelUnmeasured).c_str(),
               tenths_text(c.analog_cn, kLevelUnmeasured).c_str());
}
