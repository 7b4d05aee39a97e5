// meterlink against a running QV7 on a bench root, in a private network namespace: discovery, the
// version and configuration replies, every command of its command line with the meter's answer and
// effect, and the remote quit, reset and power-off that end or restart QV7.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "core/factory.h"
#include "tests/support/client_link.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

class MeterlinkE2ETest : public QV7ProcessTest {
  protected:
    // QV7 started and answering discovery (once start-up has reached the worker threads).
    void start_answering() {
        start_qv7();
        EXPECT_TRUE(wait_until([&] {
            std::string found;
            return meterlink("-F", &found) == 0 && found.find("Encontrados 1") != std::string::npos;
        })) << "QV7 never answered discovery";
    }
    int meterlink(const std::string& options, std::string* output) {
        return run_capture(program_command("meterlink") + " " + options, output, true);
    }
};

TEST_F(MeterlinkE2ETest, FindsTheMeterReadsItAndQuitsIt) {
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-F", &out), 0) << out;
    EXPECT_NE(out.find("127.0.0.1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("1.31.00006"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -v", &out), 0) << out;
    EXPECT_NE(out.find("Datos 127.0.0.1:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SW       : 1.31.00006\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SW FPGA  : 2.3\n"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -J", &out), 0) << out;
    EXPECT_NE(out.find("Version 1.31.00006\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Lang 0 English\n"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -q", &out), 0) << out;
    EXPECT_EQ(out, "Enviando señal de apagado (127.0.0.1) ... OK\n");
    EXPECT_EQ(wait_exit(15), 0);
    const std::string console = read_text("/tmp/qv7.out");
    EXPECT_NE(console.find("Apagado remoto"), std::string::npos);
    // The configuration is saved on the way out.
    EXPECT_FALSE(read_text("/etc/QV7/config").empty());
}

TEST_F(MeterlinkE2ETest, EveryCommandOfTheCommandLineIsAnsweredByTheMeter) {
    // The line switches service mode off before it writes the factory texts, which then only a
    // client the meter judges to have it in hand may write.
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    start_answering();
    std::ofstream(real("/media/data/logs/ILOG_1.log")) << "data";
    std::string out;
    ASSERT_EQ(meterlink("-w -m 1 -I 0 -M ARIA7 -S QV7-1 -P PRE-2 -B MB-3 -K KB-7 -v -n 0 -x 51 -c 1080 "
                        "-f 474 -r 1 -t 20 -l 70 -a 2 -b 3 -g 0 -y 2 -p -R -V -k -s -z /tmp/espectro.bin "
                        "-W /tmp/plot.bin -L -Z 7 -C -D 1 -d 255 -E 50 -O -J -j -T -Y ls",
                        &out),
              0)
        << out;
    // One line (or block) per command, in meterlink's fixed order, each with the meter's answer.
    const char* lines[] = {
        R"(Leyendo alimentación de 127\.0\.0\.1 +: Vdc=\d+\.\d\dV Vbat=\d+\.\d\dV Ibat=\d{4}mA +\d{3}%.*)",
        R"(Poniendo modo remoto 1 \(127\.0\.0\.1\) \.\.\. OK)",
        R"(OK Modo Fabricacion 0)",
        R"(Configurando referencia QV7 \(127\.0\.0\.1\) \.\.\. OK)",
        R"(Configurando número de serie QV7 \(127\.0\.0\.1\) \.\.\. OK)",
        R"(Configurando número de serie Premontado \(127\.0\.0\.1\) \.\.\. OK)",
        R"(Configurando número de serie placa base \(127\.0\.0\.1\) \.\.\. OK)",
        R"(Configurando número de serie placa teclado \(127\.0\.0\.1\) \.\.\. OK)",
        R"(Datos 127\.0\.0\.1:)",
        R"(Modelo   : ARIA7)",
        R"(QV7      : QV7)",
        R"(PREMONT\. : PRE)",
        R"(MAIN     : MB)",
        R"(KEYBOARD : KB)",
        R"(MAC      : ([0-9a-f]{2}:){5}[0-9a-f]{2})",
        R"(SW       : 1\.31\.00006)",
        R"(SW FPGA  : 2\.3)",
        R"(SW BAT   : .*)",
        R"()",
        R"(Cambia a plan de canales 0 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Cambia a canal 51 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting FI to 1080 MHz \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting frequency to 474 MHz \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting preAmp to 1 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting postAmp to 20 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting LNA gain to 70 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting IF gain to 2 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting filter to 3 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting gain to 0 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Setting att to 2 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Leyendo valores de potencia del Freescale \(127\.0\.0\.1\): IF=-?\d+ RF=-?\d+)",
        R"(Leyendo valores del detector de potencia RF \(127\.0\.0\.1\): -?\d+)",
        R"(Leyendo valores de VCAG \(127\.0\.0\.1\): 0)",
        R"(Leyendo valores de temperatura \(127\.0\.0\.1\): -?\d+ C)",
        R"(Leyendo valores saturación ADC \(127\.0\.0\.1\): ADC sat = 0)",
        R"(Saving espectrum in /tmp/espectro\.bin)",
        R"(Saving plot in /tmp/plot\.bin \(Size 264 Ref -?\d+ Span \d\))",
        R"(Borrando logs de QV7 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Configurando región QV7 a 7 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Reseteando configuración QV7 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Configurando modo A/D del QV7 a 1 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(GET LNB INFO LNB QV7 a \(127\.0\.0\.1\) \.\.\.OK)",
        R"(TensionSel .*)",
        R"(Tension    .*)",
        R"(Corriente  .*)",
        R"(Configurando número de trazas del QV7 a 50 \(127\.0\.0\.1\) \.\.\.OK)",
        R"(Leyendo medida \(127\.0\.0\.1\): Std -?\d+ Lock \d Pwr .*)",
        R"(Leyendo configuración \(127\.0\.0\.1\):)",
        R"(Version 1\.31\.00006)",
        R"(App \d+)",
        R"(IP .*)",
        R"(Lang 0 English)",
        R"(Leyendo profile \(127\.0\.0\.1\): \d+ \S+ - Pwr .*)",
        R"(Ajustando fecha/hora del QV7 \(127\.0\.0\.1\): OK)",
        // Service mode is off, so the meter refuses the command line.
        R"(Ejecutando comando remoto "ls" en QV7 \(127\.0\.0\.1\): Error)",
    };
    std::vector<std::string> got;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        got.push_back(out.substr(at, end - at));
    ASSERT_EQ(got.size(), std::size(lines)) << out;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(std::regex_match(got[i], std::regex(lines[i]))) << got[i];
    // The effects: the factory texts in the flash, the datalogs gone, the meter's files written.
    EXPECT_EQ(read_text("/dev/mtdblock2").substr(0, 3), "QV7");
    EXPECT_EQ(read_text("/dev/mtdblock2").at(16), 1);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/ILOG_1.log")));
    EXPECT_EQ(read_text("/tmp/espectro.bin").size(), 2048u);
    EXPECT_EQ(read_text("/tmp/plot.bin").size(), 528u);
    const auto clock = bench_log_lines("clock.log");
    EXPECT_FALSE(clock.empty());
    // Remote mode on Channel Info: the web files follow the channel chosen.
    EXPECT_TRUE(wait_until([&] { return read_text("/tmp/data").find("|0;51;") != std::string::npos; }));
    EXPECT_EQ(quit_qv7(), 0);
}

TEST_F(MeterlinkE2ETest, ResetRestartsTheMeterAndPowerOffEndsIt) {
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-X", &out), 0) << out;
    EXPECT_EQ(out, "Reseteando SW QV7 (127.0.0.1) ...OK\n");
    EXPECT_TRUE(wait_until(
        [&] { return read_text("/tmp/qv7.out").find("Reiniciando aplicación") != std::string::npos; }));
    ASSERT_TRUE(wait_answering()) << "the restarted QV7";
    ASSERT_EQ(meterlink("-o", &out), 0) << out;
    EXPECT_EQ(out, "Apagando equipo remoto (127.0.0.1) ... OK\n");
    EXPECT_GE(wait_exit(kEventWaitMs / 1000), 0);
    EXPECT_NE(read_text("/tmp/qv7.out").find("PowerOFF"), std::string::npos);
}

TEST_F(MeterlinkE2ETest, TheRemoteCommandLineRunsInServiceModeFromTheMeterItself) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-Y 'touch /tmp/remote-made'", &out), 0);
    EXPECT_EQ(out, "Ejecutando comando remoto \"touch /tmp/remote-made\" en QV7 (127.0.0.1): Error\n");
    EXPECT_NE(read_text("/tmp/qv7.out").find("CMD_EXEC refused: service mode is off"), std::string::npos);
    // Service mode on, from the meter itself: the command runs.
    ASSERT_EQ(meterlink("-I 1 -Y 'touch /tmp/remote-made'", &out), 0);
    EXPECT_EQ(out,
              "OK Modo Fabricacion 1\n"
              "Ejecutando comando remoto \"touch /tmp/remote-made\" en QV7 (127.0.0.1): OK\n");
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(real("/tmp/remote-made")); }));
    EXPECT_EQ(quit_qv7(), 0);
}

TEST_F(MeterlinkE2ETest, ASerialWhoseNumberTheFlashCannotHoldIsRefusedOnBothSides) {
    start_answering();
    service_mode_where_no_ingress_is_told(real(kDebugMarkerPath));
    std::string out;
    ASSERT_EQ(meterlink("-S QV7-1234 -B MB-256 -K KB-255", &out), 0);
    EXPECT_EQ(out,
              "Configurando número de serie QV7 (127.0.0.1) ... Error: \"QV7-1234\" no se puede grabar "
              "(NOMBRE-NÚMERO, con un número de 0 a 255)\n"
              "Configurando número de serie placa base (127.0.0.1) ... Error: \"MB-256\" no se puede grabar "
              "(NOMBRE-NÚMERO, con un número de 0 a 255)\n"
              "Configurando número de serie placa teclado (127.0.0.1) ... OK\n");
    const std::string flash = read_text("/dev/mtdblock2");
    EXPECT_EQ(flash.substr(0, 17), std::string(17, '\xFF')) << "the serial slot stays erased";
    EXPECT_EQ(flash.substr(64, 17), std::string(17, '\xFF'));
    EXPECT_EQ(flash.substr(96, 3), std::string("KB\0", 3));
    EXPECT_EQ(static_cast<uint8_t>(flash.at(112)), 255);
    // Another client that sends it anyway gets no acknowledgement, and the meter says why.
    raw_client client(1111);
    bytes request{0x13, 0};
    for (char c : std::string("QV7-1234")) request.push_back(static_cast<uint8_t>(c));
    request.resize(18, 0);
    EXPECT_TRUE(client.refuses(request));
    EXPECT_NE(read_text("/tmp/qv7.out")
                  .find("CMD_SETSERIAL: \"QV7-1234\" refused: the number after '-' must "
                        "be 0..255"),
              std::string::npos);
    EXPECT_EQ(read_text("/dev/mtdblock2").substr(0, 17), std::string(17, '\xFF'));
}

// Two carriers; the meter starts on a channel of its zone's plan.
constexpr const char* kTwoCarriers = R"({"name": "two carriers",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 70.0, "cn_db": 30.0},
    {"standard": "DVB-T", "frequency_mhz": 626, "level_dbuv": 52.0, "cn_db": 28.0}]}})";

TEST_F(MeterlinkE2ETest, RemoteTuningIsWhatTheMeterShowsAndAChannelOutsideThePlanIsRefused) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    std::ofstream(real("/tmp/scene.json")) << kTwoCarriers;
    setenv("QV7_SCENE", real("/tmp/scene.json").c_str(), 1);
    start_answering();
    unsetenv("QV7_SCENE");
    std::string out;
    ASSERT_EQ(meterlink("-m 1", &out), 0);
    ASSERT_TRUE(showing("Channel Info")) << screen().name;
    // The header, the cells and CMD_GETCHANNEL all follow the tuning to 626 MHz.
    ASSERT_EQ(meterlink("-f 626", &out), 0);
    EXPECT_EQ(out, "Setting frequency to 626 MHz (127.0.0.1) ...OK\n");
    const shown_screen tuned = showing([](const shown_screen& s) {
        auto power = s.cells.find("Power");
        return s.header[0] == "626.000" && power != s.cells.end() &&
               std::abs(power->second.number() - 52.0) < 2;
    });
    EXPECT_EQ(tuned.header[0], "626.000") << tuned.header[1];
    EXPECT_EQ(tuned.header[1].substr(0, 3), "MHz");
    EXPECT_TRUE(wait_until([&] {
        return meterlink("-O", &out) == 0 &&
               std::regex_search(out, std::regex(R"(Std 1 Lock 1 Pwr 5[0-3]\.)"));
    })) << out;
    // A channel index beyond the plan is refused, one the field cannot carry is a usage error.
    ASSERT_EQ(meterlink("-x 200", &out), 0);
    EXPECT_EQ(out, "Cambia a canal 200 (127.0.0.1) ...Error\n");
    EXPECT_NE(read_text("/tmp/qv7.out").find("CMD_SETCHANNEL: channel 200 refused"), std::string::npos);
    EXPECT_EQ(meterlink("-x -1", &out), 255);
    EXPECT_EQ(out.rfind("meterlink: -x -1: fuera de rango (de 0 a 255)\nUso: client ", 0), 0u) << out;
    EXPECT_EQ(screen().header[0], "626.000") << "nothing changed";
    // On System Scan the scan tunes the plan's channels: a remote tuning there is refused.
    ASSERT_EQ(meterlink("-m 4", &out), 0);
    ASSERT_TRUE(showing("System Scan")) << screen().name;
    ASSERT_EQ(meterlink("-f 474", &out), 0);
    EXPECT_EQ(out, "Setting frequency to 474 MHz (127.0.0.1) ...Fail\n");
    EXPECT_NE(read_text("/tmp/qv7.out").find("CMD_SETFREQ refused"), std::string::npos);
    EXPECT_EQ(quit_qv7(), 0);
}

// What the meter has not measured yet reads "___", as on its screens: a channel tuned while the
// remote side shows the home screen (the measurement paused) has no level, C/N or demodulator
// values until a screen measures it.
TEST_F(MeterlinkE2ETest, ValuesNotMeasuredYetReadAsOnTheScreens) {
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-m 255", &out), 0) << out;
    ASSERT_TRUE(showing("HOME")) << screen().name;
    ASSERT_EQ(meterlink("-x 53 -O", &out), 0) << out;
    EXPECT_TRUE(std::regex_search(
        out,
        std::regex(R"(Leyendo medida \(127\.0\.0\.1\): Std 100 Lock 0 Pwr ___ CN ___ BER ___ PostBER ___ )"
                   R"(MER ___ LKM ___\n$)")))
        << out;
    // Measured on Channel Info, the values are numbers again.
    ASSERT_EQ(meterlink("-m 1", &out), 0) << out;
    EXPECT_TRUE(wait_until([&] {
        return meterlink("-O", &out) == 0 &&
               std::regex_search(out, std::regex(R"(Pwr -?\d+\.\d CN -?\d+\.\d )"));
    })) << out;
    EXPECT_EQ(quit_qv7(), 0);
}

// A serial number written as NAME-NUMBER finds the meter as it was written and as the meter lists
// it (the name, which its discovery compares: the number is kept apart); another name finds none.
// The meter was given its serial before this start, as at the factory (its discovery reply is made
// once, when the service starts).
TEST_F(MeterlinkE2ETest, TheSerialAsWrittenAndAsListedFindsTheMeter) {
    {
        std::fstream flash(real("/dev/mtdblock2"), std::ios::in | std::ios::out | std::ios::binary);
        const char slot[17] = {
            'Q', 'V', '7', 'S', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0xFF)};
        flash.write(slot, sizeof slot);
        ASSERT_TRUE(flash.good());
    }
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-F", &out), 0) << out;
    EXPECT_NE(out.find(" QV7SN "), std::string::npos) << out;
    for (const char* serial : {"QV7SN-255", "QV7SN"}) {
        EXPECT_EQ(meterlink(std::string("-N ") + serial + " -J", &out), 0) << out;
        EXPECT_NE(out.find("Version 1.31.00006\n"), std::string::npos) << serial << ": " << out;
    }
    EXPECT_EQ(meterlink("-N QV7SX-255 -J", &out), 0) << out;
    EXPECT_EQ(out, "No se ha encontrado ningún QV7\n");
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
