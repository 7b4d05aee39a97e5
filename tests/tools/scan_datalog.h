// Test helper: the datalog of a terrestrial scan as the meter stores it, in protoc's text form: one
// plan of channels from C21 up, in turn a locked DVB-T channel, a locked DVB-T2 channel with its link
// margin, an unlocked channel and an analog one, each with its verdicts.
#pragma once

#include <string>

inline std::string scan_datalog_text(int channels) {
    std::string text = R"(date: "15/03/24 10:15" type: 1 serial: "QV7-000123"
log_channels { plans { name: "CCIR" id: 0 tipo: 0 userplan: false)";
    for (int i = 0; i < channels; ++i) {
        const int number = 21 + i;
        const int level = 450 + (i * 37) % 400;
        text += "\n  channels { name: \"C" + std::to_string(number) + "\" id: " + std::to_string(number) +
                " freq: " + std::to_string(474000000 + 8000000 * i) +
                " bw: 8000 satellite: false\n    measure { ";
        const std::string verdicts = " checkLevel: " + std::to_string(i % 3) +
                                     " checkCn: " + std::to_string((i + 1) % 3) +
                                     " checkMer: " + std::to_string((i + 2) % 3);
        switch (i % 4) {
            case 0:
                text += "type: 1 lock: true level: " + std::to_string(level) +
                        " cn: " + std::to_string(250 + i % 90) + " mer: " + std::to_string(240 + i % 70) +
                        " cber: " + std::to_string(400 + i % 300) +
                        " vber: " + std::to_string(700 + i % 200) + verdicts + " checkCber: 0 checkVber: 1";
                break;
            case 1:
                text += "type: 2 lock: true level: " + std::to_string(level) +
                        " cn: " + std::to_string(200 + i % 80) + " mer: " + std::to_string(210 + i % 60) +
                        " cber: " + std::to_string(435 + i % 200) + " vber: " + std::to_string(810 + i % 90) +
                        " lm: " + std::to_string(i % 120 - 20) + verdicts +
                        " checkCber: 1 checkVber: 0 checkLm: 2";
                break;
            case 2:
                text += "type: 100 lock: false level: " + std::to_string(level / 2) + " cn: -" +
                        std::to_string(50 + i % 40) + " checkLevel: 2";
                break;
            default:
                text += "type: 0 lock: false level: " + std::to_string(level + 100) +
                        " cn: " + std::to_string(380 + i % 100) + " va: " + std::to_string(100 + i % 150) +
                        " checkLevel: 0 checkCn: 1 checkVa: 2";
                break;
        }
        text += " } }";
    }
    return text + " } }";
}
