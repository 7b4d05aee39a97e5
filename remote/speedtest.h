// speedtest: a speed test of the meter's network link against a speed-test service: the client's
// identity and the server list from the service, the nearest servers' latency, and the download and
// upload rates of the best one. Nothing in QV7 starts it; one thread at a time runs a test (the
// abort request may come from any thread).
//
// The service is a setting with no built-in host: speedtest_set_service, or the base URL in the
// file /etc/QV7/speedtest_service. Every URL gets "?x=%ld" with the process-times clock so that no
// cache answers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kSpeedtestServicePath = "/etc/QV7/speedtest_service";
constexpr double SPEEDTEST_EARTH_RADIUS_KM = 6371.0;
constexpr int SPEEDTEST_NEAREST = 3;
constexpr size_t SPEEDTEST_UPLOAD_SIZE = 10485760;

struct speedtest_client {
    char ip[21] = {};
    char isp[51] = {};
    double lat = 0;
    double lon = 0;
};

struct speedtest_server {
    char url[101] = {};
    double lat = 0;
    double lon = 0;
    double distance = 0;  // km from the client
    char name[51] = {};
    char country[51] = {};
    char sponsor[51] = {};
};

// Sets the service's base URL ("http://host:port"); null or "" clears it. Any thread before a test.
void speedtest_set_service(const char* base_url);
// The service's base URL: the one set, else the first line of the setting file, else "".
std::string speedtest_service();

// Parses the service's configuration answer: the attributes ip, lat, lon and isp of the element
// "client". 1, or -1 after "Error: %s\n" (the parser's error) or when no client element was there.
int speedtest_parse_config(const char* xml, size_t size, speedtest_client* client);
// Parses the server list: every element "server" with url, lat, lon, name, country and sponsor,
// its distance to the client computed. The number of servers, or -1 after "Error: %s\n".
int speedtest_parse_servers(const char* xml, size_t size, const speedtest_client& client,
                            std::vector<speedtest_server>* servers);
// The great-circle distance of two points (degrees) on the earth, by the haversine formula, in km.
double speedtest_distance_km(double lat1, double lon1, double lat2, double lon2);

// Fetches "/speedtest-config.php" of the service into the work file and parses it: 1, or -1
// ("Error reading xml file" when it cannot be read).
int speedtest_get_config(const char* work_file);
// Fetches "/speedtest-servers.php" into the work file and parses it: the number of servers, or -1.
int speedtest_get_servers(const char* work_file);
// The client and the servers of the last fetches.
const speedtest_client& speedtest_client_info();
const std::vector<speedtest_server>& speedtest_servers();

// Measures the latency of the three nearest servers (three GETs of latency.txt each, the smallest
// time halved) and keeps the fastest: 1 with *best and its latency in ms, or -1 (no server
// answered, or "Aborting speedtest_find_bestserver" at the abort request).
int speedtest_find_bestserver(speedtest_server* best, long* latency_ms);
// The download rate in bytes per second: random3000x3000.jpg with 4 transfers at once; -1 after
// "Error downloading data".
long speedtest_download(const speedtest_server& server);
// The same with one transfer of the picture of size index 0..9 (350 .. 4000 pixels; clamped).
long speedtest_download_size(const speedtest_server& server, int index);
// The upload rate in bytes per second: a post of 10,485,760 bytes with 2 transfers at once; -1 after
// "Error uploading data".
long speedtest_upload(const speedtest_server& server);
// The same with one post of a body of the given size.
long speedtest_upload_size(const speedtest_server& server, size_t size);
// Asks a running test to stop at its next server (any thread); cleared by speedtest_cleanup.
void speedtest_abort();
// Frees the server list and the upload body.
void speedtest_cleanup();
// The folder of a server URL (up to its last '/', without it).
std::string speedtest_server_folder(const char* url);
