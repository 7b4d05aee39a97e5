// The player's hot paths on the scene's streams: the time from one element handed to the video
// decoder to its picture on the video window (decoding, the copy into the frame buffer, the output
// queue; on the bench the window's scaling into the display plane is part of it), the
// demultiplexer's elements from the ring, and the share of a processor that playing a service
// takes in real time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "player/player.h"
#include "player/video_out.h"
#include "tests/player/player_fixture.h"

namespace {

// A bench root for the whole program run.
const std::string& bench_root() {
    static const std::string root = [] {
        char pattern[] = "/tmp/qv7-bench-XXXXXX";
        std::string dir = mkdtemp(pattern);
        std::string error;
        bench_root_init(dir, &error);
        bench_set_root(dir);
        setenv("QV7_ROOT", dir.c_str(), 1);
        return dir;
    }();
    return root;
}

// The packets of one PID as the demultiplexer hands them over (libavformat on the file).
std::vector<std::vector<uint8_t>> elements_of(const std::string& path, int pid) {
    std::vector<std::vector<uint8_t>> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (format->streams[packet->stream_index]->id == pid)
            out.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

struct stream_choice {
    const char* stream;
    int pid;
    int format;
};
const stream_choice kStreams[] = {
    {"streams/mux2.ts", 0x100, VDEC_FORMAT_H264},   // H.264 720 x 576
    {"streams/t2.ts", 0x100, VDEC_FORMAT_H264},     // H.264 1280 x 720
    {"streams/mux1.ts", 0x100, VDEC_FORMAT_MPEG2},  // MPEG-2 720 x 576
};

// One element through the decoder's step and its picture, when one comes, onto the output.
void decode_and_show(player_decoder* d, int output, const std::vector<uint8_t>& element, int* frame,
                     std::vector<int>* slots) {
    int interrupted = 0;
    vpu_write_data(d, element.data(), static_cast<int>(element.size()), &interrupted);
    if (!interrupted && vdec_is_busy(d->handle)) return;  // the picture ends with the next element's start
    vdec_wait_interrupt(d->handle, 0);
    vdec_output out;
    const int shown = vpu_get_output(d, &out);
    if (shown >= 0 && output < 0) {
        vpu_free_frame(d, shown);  // decoding and the frame's copy only
    } else if (shown >= 0) {
        int freed = -1;
        const int slot =
            display_frame_v4l(output, d->frame_buffers[static_cast<size_t>(shown)].luma, &freed, *frame, 0);
        ++*frame;
        if (freed >= 0 && (*slots)[static_cast<size_t>(freed)] >= 0)
            vpu_free_frame(d, (*slots)[static_cast<size_t>(freed)]);
        if (slot >= 0) (*slots)[static_cast<size_t>(slot)] = shown;
    }
    vpu_start_frame(d);
}

void BM_DecodeToWindow(benchmark::State& state) {
    bench_root();
    const stream_choice& c = kStreams[state.range(0)];
    const auto elements = elements_of(scene_stream(c.stream), c.pid);
    player_decoder d;
    fifo_init(&d.pts, 500, pes_element_free);
    if (elements.empty() || vpu_decoder_open(&d, c.format) < 0) {
        state.SkipWithError("no stream or no decoder");
        return;
    }
    size_t next = 0;
    while (next < elements.size() &&
           vpu_decoder_init(&d, elements[next].data(), static_cast<int>(elements[next].size())) < 0)
        ++next;
    const bool window = state.range(1) != 0;
    const int output = window ? v4l_output_open(VIDEO_OUTPUT_DEVICE, OUTPUT_WIDTH, OUTPUT_HEIGHT,
                                                d.info.width, d.info.height, 0, 0, 0, 0, "YU12")
                              : -1;
    if (window) v4l_set_crop(output, 0, 0, 240, 400);
    vpu_start_frame(&d);
    int frame = 0;
    std::vector<int> slots(2, -1);
    ++next;
    for (auto _ : state) {
        decode_and_show(&d, output, elements[next % elements.size()], &frame, &slots);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["width"] = d.info.width;
    state.counters["height"] = d.info.height;
    state.counters["shown"] = frame;
    if (window) v4l_stream_stop(output);
    vpu_decoder_close(&d);
    fifo_close(&d.pts);
}
// Arguments: the stream (kStreams), and 1 to the window or 0 for the decoding and frame copy alone.
BENCHMARK(BM_DecodeToWindow)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Plays a service in real time for a few seconds: the processor time it takes, as a share of one
// processor (the whole process: demultiplexer, decoders, display, sound, and the feeder).
void BM_PlayServiceCpuShare(benchmark::State& state) {
    bench_root();
    const stream_choice& c = kStreams[state.range(0)];
    rb ring;
    rb_init(&ring, 4 << 20);
    for (auto _ : state) {
        player_record player;
        stream_feeder feeder(&ring, scene_stream(c.stream));
        player_start_rb(&player, &ring, c.pid, c.pid + 1, c.pid);
        player_set_window(&player, 0, 0, 240, 400);
        wait_until([&] { return player.display.frames_displayed.load() > 0; }, 10000);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        getrusage(RUSAGE_SELF, &after);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                           seconds(before.ru_stime);
        state.counters["cpu_share_%"] = 100 * cpu / wall;
        state.counters["frames_shown"] = player.display.frames_displayed.load();
        state.counters["frames_dropped"] = player.display.frames_dropped;
        player_stop(&player);
    }
}
BENCHMARK(BM_PlayServiceCpuShare)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
