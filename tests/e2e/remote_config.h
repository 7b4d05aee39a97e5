// The meter's configuration changed from outside: read with CMD_GETCONFIG, changed and sent back
// with CMD_SETCONFIG, through a test's request function.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/remote/monitor_client.h"

// Changes the running meter's configuration (the test fails when the meter refuses it).
inline void configure_remotely(const std::function<bytes(uint8_t, const bytes&)>& ask,
                               const std::function<void(config_record&)>& change) {
    bytes record = ask(CMD_GETCONFIG, {});
    ASSERT_FALSE(record.empty());
    config_record cfg{};
    ASSERT_GE(deserialize_config(record.data(), record.size(), &cfg), 0);
    change(cfg);
    bytes out(kConfigFileMax);
    out.resize(static_cast<size_t>(serialize_config(&cfg, out.data())));
    ASSERT_EQ(ask(CMD_SETCONFIG, out).size(), 0u);
}
