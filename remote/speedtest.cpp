// speedtest: the speed test against a speed-test service.
#include "remote/speedtest.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/utils.h"
#include "platform/platform.h"
#include "remote/net_transfer.h"

namespace {

constexpr int kLatencyTries = 3;
constexpr int kDownloadTransfers = 4;
constexpr int kUploadTransfers = 2;
constexpr long kTransferDeadlineMs = 20000;
constexpr int kPictureSizes[] = {350, 500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000};
constexpr size_t kReplyLimit = 4 << 20;  // a configuration or server list larger than this is refused

std::mutex g_service_mutex;
std::string g_service;
speedtest_client g_client;
std::vector<speedtest_server> g_servers;
std::string g_upload_body;
std::atomic<bool> g_abort{false};

long clock_stamp() {
    return static_cast<long>(plat_times());
}

std::string with_stamp(const std::string& url) {
    return url + "?x=" + std::to_string(clock_stamp());
}

void copy_text(char* field, size_t size, const char* value) {
    snprintf(field, size, "%s", value ? value : "");
}

double number(const char* value) {
    if (!value) return 0;
    double v = strtod(value, nullptr);
    return std::isfinite(v) ? v : 0;
}

const char* attribute(const XML_Char** attributes, const char* name) {
    for (int i = 0; attributes[i]; i += 2)
        if (strcmp(attributes[i], name) == 0) return attributes[i + 1];
    return nullptr;
}

// What the parse of one answer collects.
struct parse_context {
    speedtest_client* client = nullptr;
    const speedtest_client* origin = nullptr;
    std::vector<speedtest_server>* servers = nullptr;
    bool client_seen = false;
};

void on_start(void* data, const XML_Char* element, const XML_Char** attributes) {
    auto* context = static_cast<parse_context*>(data);
    if (context->client && strcmp(element, "client") == 0) {
        copy_text(context->client->ip, sizeof context->client->ip, attribute(attributes, "ip"));
        copy_text(context->client->isp, sizeof context->client->isp, attribute(attributes, "isp"));
        context->client->lat = number(attribute(attributes, "lat"));
        context->client->lon = number(attribute(attributes, "lon"));
        context->client_seen = true;
    } else if (context->servers && strcmp(element, "server") == 0) {
        speedtest_server server;
        copy_text(server.url, sizeof server.url, attribute(attributes, "url"));
        copy_text(server.name, sizeof server.name, attribute(attributes, "name"));
        copy_text(server.country, sizeof server.country, attribute(attributes, "country"));
        copy_text(server.sponsor, sizeof server.sponsor, attribute(attributes, "sponsor"));
        server.lat = number(attribute(attributes, "lat"));
        server.lon = number(attribute(attributes, "lon"));
        server.distance =
            speedtest_distance_km(context->origin->lat, context->origin->lon, server.lat, server.lon);
        context->servers->push_back(server);
    }
}

// Parses a whole answer with expat: true, or false after "Error: %s\n".
bool parse(const char* xml, size_t size, parse_context* context) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    XML_SetUserData(parser, context);
    XML_SetStartElementHandler(parser, on_start);
    bool ok = XML_Parse(parser, xml, static_cast<int>(size), 1) == XML_STATUS_OK;
    if (!ok) printf("Error: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    return ok;
}

// Fetches a page of the service into the work file and reads it back; "" on a failure.
bool fetch(const char* page, const char* work_file, std::string* text) {
    std::string base = speedtest_service();
    if (base.empty()) {
        puts("Error: no speed-test service is set");
        return false;
    }
    if (http_get_file(with_stamp(base + page).c_str(), work_file) != 1) return false;
    FILE* file = work_file[0] == '/' ? plat_fopen(work_file, "rb") : fopen(work_file, "rb");
    if (!file) {
        puts("Error reading xml file");
        return false;
    }
    text->clear();
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0 && text->size() < kReplyLimit)
        text->append(piece, n);
    fclose(file);
    if (text->empty() || text->size() >= kReplyLimit) {
        puts("Error reading xml file");
        return false;
    }
    return true;
}

// The smallest of three latency GETs, halved: ms, or -1.
long server_latency(const speedtest_server& server) {
    std::string url = speedtest_server_folder(server.url) + "/latency.txt";
    long best = -1;
    for (int i = 0; i < kLatencyTries; ++i) {
        char reply[64];
        transfer_stats stats;
        if (http_get_memory(with_stamp(url).c_str(), reply, sizeof reply, &stats) != 1) return -1;
        if (best < 0 || stats.total_ms < best) best = stats.total_ms;
    }
    return best / 2;
}

long download_rate(const speedtest_server& server, int side, int transfers) {
    char page[64];
    snprintf(page, sizeof page, "/random%dx%d.jpg", side, side);
    std::string url = with_stamp(speedtest_server_folder(server.url) + page);
    transfer_limits limits;
    limits.deadline_ms = kTransferDeadlineMs;
    transfer_stats stats;
    if (http_multi_transfer(url.c_str(), nullptr, transfers, limits, &stats) != 1) {
        puts("Error downloading data");
        return -1;
    }
    return stats.download_speed;
}

// The upload body: "x=CLOCK&content1=" and then '1' up to the size.
const std::string& upload_body(size_t size) {
    g_upload_body = "x=" + std::to_string(clock_stamp()) + "&content1=";
    if (g_upload_body.size() < size) g_upload_body.append(size - g_upload_body.size(), '1');
    return g_upload_body;
}

long upload_rate(const speedtest_server& server, size_t size, int transfers) {
    const std::string& body = upload_body(size);
    transfer_limits limits;
    limits.deadline_ms = kTransferDeadlineMs;
    transfer_stats stats;
    if (http_multi_transfer(server.url, body.c_str(), transfers, limits, &stats) != 1) {
        puts("Error uploading data");
        return -1;
    }
    return stats.upload_speed;
}

}  // namespace

void speedtest_set_service(const char* base_url) {
    std::lock_guard guard(g_service_mutex);
    g_service = base_url ? base_url : "";
}

std::string speedtest_service() {
    {
        std::lock_guard guard(g_service_mutex);
        if (!g_service.empty()) return g_service;
    }
    char text[256] = {};
    if (file_read(kSpeedtestServicePath, text, sizeof text - 1) <= 0) return "";
    text[strcspn(text, "\r\n")] = '\0';
    return text;
}

double speedtest_distance_km(double lat1, double lon1, double lat2, double lon2) {
    const double rad = M_PI / 180.0;
    double dlat = (lat2 - lat1) * rad;
    double dlon = (lon2 - lon1) * rad;
    double a =
        sin(dlat / 2) * sin(dlat / 2) + cos(lat1 * rad) * cos(lat2 * rad) * sin(dlon / 2) * sin(dlon / 2);
    a = std::clamp(a, 0.0, 1.0);
    return SPEEDTEST_EARTH_RADIUS_KM * 2 * atan2(sqrt(a), sqrt(1 - a));
}

int speedtest_parse_config(const char* xml, size_t size, speedtest_client* client) {
    speedtest_client parsed;
    parse_context context;
    context.client = &parsed;
    if (!parse(xml, size, &context) || !context.client_seen) return -1;
    *client = parsed;
    return 1;
}

int speedtest_parse_servers(const char* xml, size_t size, const speedtest_client& client,
                            std::vector<speedtest_server>* servers) {
    std::vector<speedtest_server> parsed;
    parse_context context;
    context.origin = &client;
    context.servers = &parsed;
    if (!parse(xml, size, &context)) return -1;
    *servers = std::move(parsed);
    return static_cast<int>(servers->size());
}

int speedtest_get_config(const char* work_file) {
    std::string text;
    if (!fetch("/speedtest-config.php", work_file, &text)) return -1;
    return speedtest_parse_config(text.data(), text.size(), &g_client);
}

int speedtest_get_servers(const char* work_file) {
    std::string text;
    if (!fetch("/speedtest-servers.php", work_file, &text)) return -1;
    return speedtest_parse_servers(text.data(), text.size(), g_client, &g_servers);
}

const speedtest_client& speedtest_client_info() {
    return g_client;
}

const std::vector<speedtest_server>& speedtest_servers() {
    return g_servers;
}

int speedtest_find_bestserver(speedtest_server* best, long* latency_ms) {
    std::vector<speedtest_server> nearest = g_servers;
    std::stable_sort(
        nearest.begin(), nearest.end(),
        [](const speedtest_server& a, const speedtest_server& b) { return a.distance < b.distance; });
    if (nearest.size() > SPEEDTEST_NEAREST) nearest.resize(SPEEDTEST_NEAREST);
    long best_latency = -1;
    for (const speedtest_server& server : nearest) {
        if (g_abort) {
            puts("Aborting speedtest_find_bestserver");
            return -1;
        }
        long latency = server_latency(server);
        if (latency < 0) {
            printf("Error in server %s\n", server.url);
            continue;
        }
        if (best_latency < 0 || latency < best_latency) {
            best_latency = latency;
            *best = server;
        }
    }
    if (best_latency < 0) return -1;
    if (latency_ms) *latency_ms = best_latency;
    return 1;
}

long speedtest_download(const speedtest_server& server) {
    return download_rate(server, 3000, kDownloadTransfers);
}

long speedtest_download_size(const speedtest_server& server, int index) {
    index = std::clamp(index, 0, static_cast<int>(std::size(kPictureSizes)) - 1);
    return download_rate(server, kPictureSizes[index], 1);
}

long speedtest_upload(const speedtest_server& server) {
    return upload_rate(server, SPEEDTEST_UPLOAD_SIZE, kUploadTransfers);
}

long speedtest_upload_size(const speedtest_server& server, size_t size) {
    return upload_rate(server, size, 1);
}

void speedtest_abort() {
    g_abort = true;
}

void speedtest_cleanup() {
    g_servers.clear();
    g_servers.shrink_to_fit();
    g_upload_body.clear();
    g_upload_body.shrink_to_fit();
    g_abort = false;
}

std::string speedtest_server_folder(const char* url) {
    std::string text = url ? url : "";
    size_t slash = text.rfind('/');
    size_t scheme = text.find("://");
    if (slash == std::string::npos || (scheme != std::string::npos && slash < scheme + 3)) return text;
    return text.substr(0, slash);
}
