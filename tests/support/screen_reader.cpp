// Test helper: the screen and the tuners of a running QV7.
#include "tests/support/screen_reader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench/control_client.h"
#include "tests/support/bench_root.h"

namespace {

// The reply of a request after its "ok ", or none.
bool request(const std::string& root, const std::string& line, std::string* reply) {
    if (bench_control_request(root, line, reply) != 0 || reply->rfind("ok ", 0) != 0) return false;
    reply->erase(0, 3);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

}  // namespace

double shown_cell::number() const {
    std::string digits;
    for (char c : value)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') digits += c;
    return digits.empty() || digits == "-" ? -1000 : std::stod(digits);
}

int shown_screen::value(const std::string& name) const {
    const std::vector<int> values = numbers(name);
    return values.empty() ? -2 : values[0];
}

std::vector<int> shown_screen::numbers(const std::string& key) const {
    std::vector<int> values;
    const auto found = marks.find(key);
    if (found == marks.end()) return values;
    for (const std::string& part : split(found->second, ',')) values.push_back(std::stoi(part));
    return values;
}

int shown_screen::number(const std::string& key, size_t at) const {
    const std::vector<int> values = numbers(key);
    return at < values.size() ? values[at] : -1000;
}

shown_screen read_screen(const std::string& root) {
    shown_screen s;
    std::string reply;
    if (!request(root, "screen", &reply)) return s;
    std::vector<std::string> fields = split(reply, '\t');
    fields.resize(10);
    s.name = fields[0];
    s.kind = fields[1].empty() ? -2 : std::stoi(fields[1]);
    s.item = fields[2].empty() ? -2 : std::stoi(fields[2]);
    s.title = fields[3];
    s.header[0] = fields[4];
    s.header[1] = fields[5];
    for (const std::string& item : split(fields[6], ';')) {
        const size_t eq = item.find('='), slash = item.rfind('/');
        if (eq == std::string::npos || slash == std::string::npos || slash < eq) continue;
        const std::string label = item.substr(0, eq), value_unit = item.substr(eq + 1, slash - eq - 1);
        const size_t blank = value_unit.find(' ');
        s.cells[label] = {value_unit.substr(0, blank),
                          blank == std::string::npos ? "" : value_unit.substr(blank + 1),
                          std::stoi(item.substr(slash + 1))};
        s.labels.push_back(label);
    }
    for (const std::string& item : split(fields[7], ';')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) s.marks[item.substr(0, eq)] = item.substr(eq + 1);
    }
    for (const std::string& item : split(fields[8], ';')) {
        const std::vector<std::string> parts = split(item, '|');
        if (parts.size() == 3) s.services.push_back({parts[0], std::stoi(parts[1]), std::stoi(parts[2])});
    }
    if (const size_t bar = fields[9].find('|'); bar != std::string::npos) {
        s.battery = std::stoi(fields[9].substr(0, bar));
        s.battery_figure = fields[9].substr(bar + 1);
    }
    return s;
}

shown_screen read_screen_when(const std::string& root, const std::function<bool(const shown_screen&)>& condition,
                              int ms) {
    shown_screen s;
    wait_until(
        [&] {
            s = read_screen(root);
            return condition(s);
        },
        ms);
    return s;
}

long long read_tuned(const std::string& root, bool satellite) {
    std::string reply;
    if (!request(root, "tuned", &reply)) return -1;
    std::stringstream in(reply);
    long long terrestrial = -1, sat = -1;
    std::string word;
    in >> word >> terrestrial >> word >> sat;
    return satellite ? sat : terrestrial;
}

satellite_cable read_satellite_cable(const std::string& root) {
    std::string reply;
    satellite_cable cable;
    if (!request(root, "tuned", &reply)) return cable;
    std::stringstream in(reply);
    std::string word;
    long long terrestrial = -1;
    satellite_cable read;
    in >> word >> terrestrial >> word >> read.if_hz >> word >> read.supply_dv >> word >> read.tone;
    return in ? read : cable;
}

void set_flash_bytes(const std::string& flash_path, std::initializer_list<long> offsets, char value) {
    std::fstream flash(flash_path, std::ios::in | std::ios::out | std::ios::binary);
    for (long offset : offsets) {
        flash.seekp(offset);
        flash.put(value);
    }
}
