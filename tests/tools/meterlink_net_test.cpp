// meterlink from its command line: against the meter's own monitor running in this test program,
// and against a small scripted peer for the commands whose handlers live elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/channel.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/serial.h"
#include "frontend/lnb.h"
#include "records/profile_store.h"
#include "remote/monitor.h"
#include "remote/monitor_link.h"
#include "tests/remote/monitor_client.h"
#include "tests/support/bench_root.h"
#include "tests/support/client_link.h"

namespace {

constexpr int kPeerPort = 2222;

// Accepts one client on the peer port and answers each request from a script: code -> reply
// payload (without the code byte); a code missing from the script gets no answer.
class scripted_peer {
  public:
    explicit scripted_peer(std::map<uint8_t, bytes> script) : script_(std::move(script)) {
        server_ = tcp_listen(kPeerPort);
        thread_ = std::thread([this] { serve(); });
    }
    ~scripted_peer() {
        shutdown(server_, SHUT_RDWR);
        thread_.join();
        close(server_);
    }
    std::vector<bytes> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        int client = accept(server_, nullptr, nullptr);
        if (client < 0) return;
        uint8_t buffer[MONITOR_REQUEST_SIZE];
        frame_reader reader(client);
        for (int length; (length = receive_frame(reader, buffer, sizeof buffer, 6000000)) > 0;) {
            {
                std::lock_guard lock(mutex_);
                requests_.emplace_back(buffer, buffer + length);
            }
            auto it = script_.find(buffer[0]);
            if (it == script_.end()) continue;
            bytes reply{static_cast<uint8_t>(buffer[0] + 0x30)};
            reply.insert(reply.end(), it->second.begin(), it->second.end());
            send_data(client, reply.data(), static_cast<int>(reply.size()));
        }
        close(client);
    }

    std::map<uint8_t, bytes> script_;
    int server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<bytes> requests_;
};

class MeterlinkTest : public BenchRootTest {
  protected:
    // Runs meterlink with these arguments against the given port; its exit status.
    int meterlink(const std::string& args, std::string* out, int port = kPeerPort) {
        return run_capture(
            "QV7_REMOTE_PORT=" + std::to_string(port) + " " + program_command("meterlink") + " " + args, out);
    }
};

bytes text16(const char* text) {
    bytes out(16, 0);
    memcpy(out.data(), text, strnlen(text, 16));
    return out;
}

// ---- usage ----------------------------------------------------------------------------------------

TEST_F(MeterlinkTest, UsageErrorsPrintTheUsageAndSendNothing) {
    scripted_peer peer({});
    // Numbers that their request cannot carry are usage errors too: -x -1 would reach the meter as
    // channel 255, -E 70000 cut to 16 bits.
    const char* cases[] = {"",         "-c 1091", "-c 1069", "-f 0",   "-f 5000", "-h",       "-Q",
                           "-q extra", "-i",      "-x -1",   "-x 256", "-n many", "-E 70000", "-d 3x"};
    for (const char* args : cases) {
        std::string out;
        EXPECT_EQ(meterlink(args, &out), 255) << args;
        EXPECT_EQ(
            out.rfind("Uso: client [-koIqps][-i ip] [-f frequency] [-l LNA gain] [-c FI] [-y att]\n", 0), 0u)
            << args;
        EXPECT_NE(out.find(" -d lnb\t       : configura LNB (0:OFF 1:13V 2:18V 3:24V/13V22KHz 4:18V22KHz "
                           "255:GET_LNB_INFO)\n"),
                  std::string::npos);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 52) << args;
    }
    EXPECT_TRUE(peer.requests().empty());
}

// A bad argument is named first, in one line on the error stream, then the usage follows as ever;
// -h and an empty command line ask for the usage alone.
TEST_F(MeterlinkTest, ABadArgumentIsNamedInOneLineBeforeTheUsage) {
    scripted_peer peer({});
    struct bad_argument {
        const char* args;
        const char* line;  // "" for none
    };
    const bad_argument cases[] = {
        {"-c 1091", "meterlink: -c 1091: fuera de rango (de 1070 a 1090)\n"},
        {"-f 0", "meterlink: -f 0: fuera de rango (de 1 a 4294)\n"},
        {"-E 70000", "meterlink: -E 70000: fuera de rango (de 0 a 65535)\n"},
        {"-x -1", "meterlink: -x -1: fuera de rango (de 0 a 255)\n"},
        {"-n many", "meterlink: -n many: no es un número (de 0 a 255)\n"},
        {"-d 3x", "meterlink: -d 3x: no es un número (de 0 a 255)\n"},
        {"-q extra", "meterlink: argumento de más: extra\n"},
        {"-q -w extra more", "meterlink: argumento de más: extra\n"},
        {"-Q", "meterlink: opción desconocida: -Q\n"},
        {"-qQ", "meterlink: opción desconocida: -Q\n"},
        {"-i", "meterlink: -i: falta su valor\n"},
        {"-h", ""},
        {"", ""},
    };
    const std::string usage_start =
        "Uso: client [-koIqps][-i ip] [-f frequency] [-l LNA gain] [-c FI] [-y att]\n";
    for (const bad_argument& c : cases) {
        std::string out;
        EXPECT_EQ(meterlink(std::string(c.args) + " 2>&1", &out), 255) << c.args;
        EXPECT_EQ(out.substr(0, strlen(c.line)), c.line) << c.args;
        EXPECT_EQ(out.find(usage_start), strlen(c.line)) << c.args << "\n" << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 52 + (c.line[0] ? 1 : 0)) << c.args;
    }
    EXPECT_TRUE(peer.requests().empty());
}

// ---- against the meter's monitor ------------------------------------------------------------------

class MeterlinkMonitorTest : public MeterlinkTest {
  protected:
    void SetUp() override {
        MeterlinkTest::SetUp();
        monitor_hooks hooks{};
        hooks.stop_flag = &stop_;
        hooks.identity = [](monitor_identity* id) {
            *id = monitor_identity{};
            memcpy(id->serial, "QV7-0012345", 11);
            const uint8_t mac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
            memcpy(id->mac, mac, 6);
            strcpy(id->version, "1.31.00006");
            memcpy(id->model, "ARIA7", 5);
            id->factory_mode = 1;
        };
        pthread_mutex_init(&mutex_, nullptr);
        pthread_cond_init(&cond_, nullptr);
        ASSERT_EQ(start_test_monitor(hooks, &mutex_, &cond_), 1);
    }
    void TearDown() override {
        qv7_monitor_stop();
        MeterlinkTest::TearDown();
    }
    int stop_ = 0;
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
};

TEST_F(MeterlinkMonitorTest, QuitIsAcknowledgedAndRaisesTheStopFlag) {
    std::string out;
    EXPECT_EQ(meterlink("-q", &out, 1111), 0);
    EXPECT_EQ(out, "Enviando señal de apagado (127.0.0.1) ... OK\n");
    // The monitor raises the flag once its reply is on the way, so the client may read the
    // acknowledgement first.
    EXPECT_TRUE(wait_until([&] { return __atomic_load_n(&stop_, __ATOMIC_ACQUIRE) == 1; }));
}

TEST_F(MeterlinkMonitorTest, DiscoveryListsTheMeter) {
    std::string out;
    EXPECT_EQ(meterlink("-F", &out, 1111), 0);
    EXPECT_EQ(
        out,
        "Encontrados 1 dispositivos:\n"
        "127.0.0.1\t(00:1b:2c:3d:4e:5f):      QV7-0012345   1.31.00006  QV7ARIA  ARIA7 (factory mode)\n");
}

TEST_F(MeterlinkMonitorTest, TargetBySerialNumber) {
    std::string out;
    EXPECT_EQ(meterlink("-N QV7-9999 -q", &out, 1111), 0);
    EXPECT_EQ(out, "No se ha encontrado ningún QV7\n");
    EXPECT_EQ(__atomic_load_n(&stop_, __ATOMIC_ACQUIRE), 0);
    // The serial as the meter's discovery lists it finds the meter.
    EXPECT_EQ(meterlink("-N QV7-0012345 -q", &out, 1111), 0);
    EXPECT_EQ(out, "Enviando señal de apagado (127.0.0.1) ... OK\n");
    // The monitor raises the flag once its reply is on the way, so the client may read the
    // acknowledgement first.
    EXPECT_TRUE(wait_until([&] { return __atomic_load_n(&stop_, __ATOMIC_ACQUIRE) == 1; }));
}

TEST_F(MeterlinkMonitorTest, ACommandWithoutAHandlerEndsInError) {
    std::string out;
    EXPECT_EQ(meterlink("-u -I 1", &out, 1111), 0);
    // Service mode first (refused where the system cannot tell the client's interface), then the
    // update, which has no handler here.
    const std::string service = tcp_ingress_reported() ? "OK Modo Fabricacion 1\n" : "Error\n";
    EXPECT_EQ(out, service + "Enviando solicitud de actualización de SW (127.0.0.1) ...Error\n");
}

TEST_F(MeterlinkMonitorTest, UpdateDeleteLogsAndTheLnbRecordAgainstTheMeter) {
    qv7_monitor_stop();
    int update = 0;
    monitor_hooks hooks{};
    hooks.stop_flag = &stop_;
    hooks.update_request = &update;
    ASSERT_EQ(start_test_monitor(hooks, &mutex_, &cond_), 1);
    std::ofstream(real("/media/data/logs/ILOG_1.log")) << "data";
    pthread_mutex_lock(&lnb_mutex);
    lnb_record = lnb_state{};
    lnb_record.set_voltage = 130;
    lnb_record.measured_voltage = 13120;
    lnb_record.measured_current = 80;
    pthread_mutex_unlock(&lnb_mutex);

    std::string out;
    EXPECT_EQ(meterlink("-d 255 -L -u", &out, 1111), 0);
    EXPECT_EQ(out,
              "Enviando solicitud de actualización de SW (127.0.0.1) ...OK\n"
              "Borrando logs de QV7 (127.0.0.1) ...OK\n"
              "GET LNB INFO LNB QV7 a (127.0.0.1) ...OK\n"
              "TensionSel 13V\n"
              "Tension    13.1V\n"
              "Corriente  80mA\n");
    EXPECT_EQ(eventually(update, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/ILOG_1.log")));
}

TEST_F(MeterlinkMonitorTest, ProfileOfTheMeterCarriesItsListIndex) {
    // The store is changed under the mutex the monitor's handlers read it under (the GUI mutex).
    pthread_mutex_lock(&mutex_);
    const int loaded = profiles_load_dir("/usr/share/profiles");
    int index = profile_set_active(1);
    pthread_mutex_unlock(&mutex_);
    ASSERT_GT(loaded, 1);
    const quality_profile* active = profile_get_active();
    ASSERT_NE(active, nullptr);
    const int own_id = active->id;
    char expected[256];
    snprintf(expected, sizeof expected,
             "Leyendo profile (127.0.0.1): %d %s - Pwr (%.1f/%.1f/%.1f) CN (%.1f/%.1f)\n", index,
             active->names[0], active->marks[3].min / 10.0, active->marks[3].max / 10.0,
             active->marks[3].th_min / 10.0, active->marks[4].min / 10.0, active->marks[4].th_min / 10.0);
    std::string out;
    EXPECT_EQ(meterlink("-j", &out, 1111), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(profile_get_active()->id, own_id) << "the live profile keeps its id";
}

// ---- against a scripted peer ------------------------------------------------------------------------

TEST_F(MeterlinkTest, RequestsGoInTheFixedOrderAndThePowerLineIsPrinted) {
    // flags: charging, on battery; 12.34 V supply, 8.12 V battery, 345 mA, reserved, 87 %
    scripted_peer peer({{0x21, {0x09, 0xD2, 0x04, 0x2C, 0x03, 0x59, 0x01, 0x00, 0x00, 87}},
                        {0x0d, {}},
                        {0x03, {}},
                        {0x04, {}}});
    std::string out;
    // The filter (which switches the path and the band) goes before the gain path.
    EXPECT_EQ(meterlink("-g 1 -b 2 -x 5 -w", &out), 0);
    EXPECT_EQ(
        out,
        "Leyendo alimentación de 127.0.0.1      : Vdc=12.34V Vbat=8.12V Ibat=0345mA  087% CHARGING VBAT \n"
        "Cambia a canal 5 (127.0.0.1) ...OK\n"
        "Setting filter to 2 (127.0.0.1) ...OK\n"
        "Setting gain to 1 (127.0.0.1) ...OK\n");
    std::vector<bytes> expected = {{0x21}, {0x0d, 5}, {0x03, 2}, {0x04, 1}};
    EXPECT_EQ(peer.requests(), expected);
}

// A figure of 0: an empty battery while the meter runs on it, or charges it; no battery at all while
// it runs on its supply alone.
TEST_F(MeterlinkTest, ThePowerLineTellsAnEmptyBatteryFromAnAbsentOne) {
    struct power_case {
        uint8_t flags;
        const char* line;
    };
    const power_case cases[] = {
        {0x08, "Vdc= 0.00V Vbat=6.40V Ibat=0000mA  000% VBAT \n"},
        {0x01, "Vdc= 0.00V Vbat=6.40V Ibat=0000mA  000% CHARGING EXT \n"},
        {0x00, "Vdc= 0.00V Vbat=6.40V Ibat=0000mA  Batería ausente EXT \n"},
    };
    for (const power_case& c : cases) {
        scripted_peer peer({{0x21, {c.flags, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0}}});
        std::string out;
        EXPECT_EQ(meterlink("-w", &out), 0);
        EXPECT_EQ(out, std::string("Leyendo alimentación de 127.0.0.1      : ") + c.line);
    }
}

TEST_F(MeterlinkTest, FactoryTextLinesNameTheTargetAndSendTheTextOfEachKind) {
    scripted_peer peer(std::map<uint8_t, bytes>{{0x13, bytes{}}});
    std::string out;
    EXPECT_EQ(meterlink("-K KB-7 -B MB-3 -P PRE-2 -S QV7-1 -M ARIA7", &out), 0);
    EXPECT_EQ(out,
              "Configurando referencia QV7 (127.0.0.1) ... OK\n"
              "Configurando número de serie QV7 (127.0.0.1) ... OK\n"
              "Configurando número de serie Premontado (127.0.0.1) ... OK\n"
              "Configurando número de serie placa base (127.0.0.1) ... OK\n"
              "Configurando número de serie placa teclado (127.0.0.1) ... OK\n");
    auto request = [](uint8_t kind, const char* text) {
        bytes r{0x13, kind};
        bytes t = text16(text);
        r.insert(r.end(), t.begin(), t.end());
        return r;
    };
    std::vector<bytes> expected = {request(8, "ARIA7"), request(0, "QV7-1"), request(6, "PRE-2"),
                                   request(1, "MB-3"), request(2, "KB-7")};
    EXPECT_EQ(peer.requests(), expected);
}

TEST_F(MeterlinkTest, TheSpectrumFileIsAPathOfTheMeter) {
    bytes spectrum(2050, 0);
    for (size_t i = 0; i < 2048; ++i) spectrum[i] = static_cast<uint8_t>(i);
    scripted_peer peer({{0x07, spectrum}});
    std::string out;
    EXPECT_EQ(meterlink("-z /tmp/spectrum.bin", &out), 0);
    EXPECT_EQ(out, "Saving espectrum in /tmp/spectrum.bin\n");
    EXPECT_EQ(read_text("/tmp/spectrum.bin"), std::string(spectrum.begin(), spectrum.begin() + 2048));
}

TEST_F(MeterlinkTest, DataBlockOfTheFactoryTextsAndVersions) {
    bytes version = text16("1.31.00006");
    version.resize(15);
    scripted_peer peer(
        {{0x14, text16("ARIA7")}, {0x16, {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}}, {0x23, version}});
    std::string out;
    EXPECT_EQ(meterlink("-v", &out), 0);
    EXPECT_EQ(out,
              "Datos 127.0.0.1:\n"
              "Modelo   : ARIA7\n"
              "QV7      : ARIA7\n"
              "PREMONT. : ARIA7\n"
              "MAIN     : ARIA7\n"
              "KEYBOARD : ARIA7\n"
              "MAC      : 00:1b:2c:3d:4e:5f\n"
              "SW       : 1.31.00006\n"
              "SW FPGA  : 1.31.00006\n"
              "SW BAT   : 1.31.00006\n\n");
    std::vector<bytes> expected = {{0x14, 8}, {0x14, 0}, {0x14, 6}, {0x14, 1}, {0x14, 2},
                                   {0x16},    {0x23},    {0x23, 1}, {0x23, 2}};
    EXPECT_EQ(peer.requests(), expected);
}

TEST_F(MeterlinkTest, RecordRepliesAreDecodedWithTheSerialiser) {
    lnb_state lnb{};
    lnb.set_voltage = 180;
    lnb.tone = 1;
    lnb.measured_voltage = 18340;
    lnb.measured_current = 125;
    uint8_t lnb_record[32];
    int lnb_size = serialize_lnb(&lnb, lnb_record);

    config_record record{};
    strcpy(record.version, "1.31.00006");
    record.start_screen = 3;
    strcpy(record.ip_address, "10.1.2.3");
    record.lang = LANG_SPANISH;
    record.config_magic_code = kConfigMagic;
    static uint8_t config_image[kConfigFileMax];
    int config_size = serialize_config(&record, config_image);
    ASSERT_GT(config_size, 0);

    scripted_peer peer({{0x36, bytes(lnb_record, lnb_record + lnb_size)},
                        {0x63, bytes(config_image, config_image + config_size)}});
    std::string out;
    EXPECT_EQ(meterlink("-d 255 -J", &out), 0);
    EXPECT_EQ(out,
              "GET LNB INFO LNB QV7 a (127.0.0.1) ...OK\n"
              "TensionSel 18+22KHzV\n"
              "Tension    18.3V\n"
              "Corriente  125mA\n"
              "Leyendo configuración (127.0.0.1):\n"
              "Version 1.31.00006\n"
              "App 3\n"
              "IP 10.1.2.3\n"
              "Lang 1 Español\n");
}

TEST_F(MeterlinkTest, TheConfigurationNamesEveryLanguageOfTheMeter) {
    const struct {
        int32_t lang;
        const char* line;
    } cases[] = {{0, "Lang 0 English\n"},
                 {8, "Lang 8 Svenska\n"},
                 {9, "Lang 9 Čeština\n"},
                 {10, "Lang 10 Ελληνικά\n"}};
    for (const auto& c : cases) {
        config_record record{};
        strcpy(record.version, "1.31.00006");
        record.lang = code_from<language_code>(c.lang);
        record.config_magic_code = kConfigMagic;
        static uint8_t config_image[kConfigFileMax];
        int config_size = serialize_config(&record, config_image);
        ASSERT_GT(config_size, 0);
        scripted_peer peer({{0x63, bytes(config_image, config_image + config_size)}});
        std::string out;
        EXPECT_EQ(meterlink("-J", &out), 0);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(MeterlinkTest, ChannelValuesOfTheMeter) {
    bytes values;
    for (int32_t v : {2, 1, 652, 281, 310, 810, 305, -50})
        for (int i = 0; i < 4; ++i)
            values.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    scripted_peer peer({{0x1e, values}});
    std::string out;
    EXPECT_EQ(meterlink("-O", &out), 0);
    EXPECT_EQ(out,
              "Leyendo medida (127.0.0.1): Std 2 Lock 1 Pwr 65.2 CN 28.1 BER 1.0E-3 PostBER 1.0E-8 MER 30.5 "
              "LKM -5.0\n");
}

// A channel just tuned, measured by nothing yet: its level and C/N carry the mark of a value not
// measured, the demodulator's values are 0; each reads "___" as the screens draw it.
TEST_F(MeterlinkTest, ValuesNotMeasuredYetReadAsTheScreensDrawThem) {
    bytes values;
    for (int32_t v : {100, 0, kLevelUnmeasured, kLevelUnmeasured, 0, 0, 0, 0})
        for (int i = 0; i < 4; ++i)
            values.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    scripted_peer peer({{0x1e, values}});
    std::string out;
    EXPECT_EQ(meterlink("-O", &out), 0);
    EXPECT_EQ(
        out,
        "Leyendo medida (127.0.0.1): Std 100 Lock 0 Pwr ___ CN ___ BER ___ PostBER ___ MER ___ LKM ___\n");
}

TEST_F(MeterlinkTest, ExecSendsTheTextWithItsCheckValueAndTimeSendsTheClock) {
    scripted_peer peer(std::map<uint8_t, bytes>{{0x50, bytes{}}});  // no answer to CMD_EXEC
    std::string out;
    time_t before = time(nullptr);
    EXPECT_EQ(meterlink("-T -Y ls", &out), 0);
    EXPECT_EQ(out,
              "Ajustando fecha/hora del QV7 (127.0.0.1): OK\nEjecutando comando remoto \"ls\" en QV7 "
              "(127.0.0.1): Error\n");
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[0].size(), 9u);
    uint64_t sent = 0;
    for (int i = 8; i >= 1; --i) sent = (sent << 8) | requests[0][i];
    EXPECT_GE(sent, static_cast<uint64_t>(before));
    EXPECT_LE(sent, static_cast<uint64_t>(before) + 10);
    EXPECT_EQ(requests[1], (bytes{0x51, 'l', 's', 0x43, 0xC9, 0x67, 0xD2}));
}

}  // namespace
