// Test fixture: QV7 on a bench root with a scene of the test's own, reached through the
// remote-control protocol (the test runs inside a private network namespace).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/remote/monitor_client.h"
#include "tests/support/qv7_process.h"

class RemoteMeterTest : public QV7ProcessTest {
  protected:
    void TearDown() override {
        client_.reset();
        unsetenv("QV7_SCENE");
        QV7ProcessTest::TearDown();
    }
    // Starts QV7 on the scene (JSON text) and connects to it; fails the test when it never answers.
    void start_on(const std::string& scene) {
        const std::string path = real("/tmp/scene.json");
        std::ofstream(path) << scene;
        start_on_file(path);
    }
    // The same with a scene file (its streams beside it).
    void start_on_file(const std::string& path) {
        setenv("QV7_SCENE", path.c_str(), 1);
        start_qv7();
        wait_until([&] {
            auto c = std::make_unique<raw_client>(monitor_port_get());
            if (c->connected()) client_ = std::move(c);
            return client_ != nullptr;
        });
        ASSERT_TRUE(client_) << "QV7 never answered";
    }
    // A connection of its own for the next request: the meter drops a client that stays silent for
    // 4 s, as long as some of the tests' waits for a screen last. True when connected.
    bool reconnect() {
        client_.reset();
        wait_until([&] {
            auto c = std::make_unique<raw_client>(monitor_port_get());
            if (c->connected()) client_ = std::move(c);
            return client_ != nullptr;
        });
        return client_ != nullptr;
    }
    // The connection for the next request: a new one when this one has been silent for 3 s, since
    // the meter drops a client that stays silent for 4 s and some of the tests' waits last longer.
    raw_client& live_client() {
        const auto now = std::chrono::steady_clock::now();
        if (!client_ || now - last_request_ > std::chrono::seconds(3)) {
            if (!reconnect()) client_ = std::make_unique<raw_client>(monitor_port_get());  // unanswered
        }
        last_request_ = std::chrono::steady_clock::now();
        return *client_;
    }
    // One request on a connection of its own.
    bytes ask(uint8_t code, const bytes& data = {}) { return reconnect() ? request(code, data) : bytes{}; }
    // One request; the reply payload after its code byte (empty when none came).
    bytes request(uint8_t code, const bytes& data = {}) {
        bytes payload{code};
        payload.insert(payload.end(), data.begin(), data.end());
        const bytes reply = live_client().exchange(payload);
        if (reply.size() < 5 || reply[3] != code + 0x30) return {};
        return bytes(reply.begin() + 4, reply.end() - 1);
    }

    // The meter's configuration, changed and sent back (CMD_GETCONFIG, then CMD_SETCONFIG).
    void configure(const std::function<void(config_record&)>& change) {
        bytes record = ask(CMD_GETCONFIG);
        ASSERT_FALSE(record.empty());
        config_record cfg{};
        ASSERT_GE(deserialize_config(record.data(), record.size(), &cfg), 0);
        change(cfg);
        bytes out(kConfigFileMax);
        out.resize(static_cast<size_t>(serialize_config(&cfg, out.data())));
        ASSERT_EQ(ask(CMD_SETCONFIG, out).size(), 0u);
    }
    // CMD_GETCHANNEL's words of the shared record: the locked flag, the level (tenths of a dBuV) and
    // the C/N (tenths of a dB; a negative one reads "greater than"); -10000 each without an answer.
    struct record_reading {
        int locked = -10000, level = -10000, cn = -10000;
        int ber_before = -10000, ber_after = -10000;  // packed: exponent x 100 + mantissa in tenths
        int mer = -10000;
    };
    record_reading record_now() {
        record_reading r;
        const bytes v = ask(CMD_GETCHANNEL);
        if (v.size() != 32) return r;
        auto word = [&](size_t i) {
            return static_cast<int32_t>(v[4 * i] | v[4 * i + 1] << 8 | v[4 * i + 2] << 16 |
                                        static_cast<uint32_t>(v[4 * i + 3]) << 24);
        };
        r.locked = word(1), r.level = word(2), r.cn = word(3);
        r.ber_before = word(4), r.ber_after = word(5), r.mer = word(6);
        return r;
    }
    // The remote mode (a screen's launcher item + 1, or the home screen), acknowledged.
    void remote(uint8_t mode) { ASSERT_EQ(ask(CMD_SETREMOTE, {mode}).size(), 0u); }
    // A screen as one line for a failure's message: its name, title, header and every cell.
    static std::string describe(const shown_screen& s) {
        std::string out = s.name + " '" + s.title + "' [" + s.header[0] + " | " + s.header[1] + "]";
        for (const auto& [label, cell] : s.cells) out += " " + label + "=" + cell.value;
        return out;
    }

    // Waits (ms) for a screen of the kind on the channel named whose cell (tenths of a dB) is within
    // the tolerance of the value; the last screen read.
    shown_screen reading_within(int kind, const std::string& channel, const char* cell, int value,
                                int tolerance, int ms) {
        return showing(
            [&](const shown_screen& s) {
                const auto c = s.cells.find(cell);
                return s.kind == kind && s.header[0] == channel && c != s.cells.end() &&
                       std::abs(std::lround(c->second.number() * 10) - value) <= tolerance;
            },
            ms);
    }

    std::unique_ptr<raw_client> client_;
    std::chrono::steady_clock::time_point last_request_ = std::chrono::steady_clock::now();
};
