// Test helper: the screen and the tuners of a running QV7.
#include "tests/support/screen_reader.h"

#include <fstream>
#include <sstream>

#include "bench/control_client.h"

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

shown_screen read_screen(const std::string& root) {
    shown_screen s;
    std::string reply;
    if (!request(root, "screen", &reply)) return s;
    std::vector<std::string> fields = split(reply, '\t');
    fields.resize(7);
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

void set_flash_bytes(const std::string& flash_path, std::initializer_list<long> offsets, char value) {
    std::fstream flash(flash_path, std::ios::in | std::ios::out | std::ios::binary);
    for (long offset : offsets) {
        flash.seekp(offset);
        flash.put(value);
    }
}
