// Test helpers: the screen as a picture (400 x 240 RGB) held against what ffmpeg makes of a
// stream's frames and of the bench grabber's frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/models/video_capture.h"
#include "tests/support/bench_root.h"

// The screen's size in RGB pixels (400 x 240).
inline constexpr size_t kScreenRgbBytes = 400 * 240 * 3;

// How close a picture of the screen (400 x 240 RGB) comes to a frame of a stream's PID as ffmpeg
// decodes and scales it: the smallest mean absolute difference per byte over every frame, counted
// over the rows from first_row to before end_row (255 when nothing compares).
inline double best_frame_match(const std::vector<uint8_t>& picture, const std::string& stream, int pid,
                               int first_row = 0, int end_row = 240) {
    std::string out;
    run_capture("ffmpeg -v error -i '" + stream + "' -map 0:i:" + std::to_string(pid) +
                    " -vf scale=400:240:flags=bilinear -pix_fmt rgb24 -f rawvideo -",
                &out);
    const size_t from = static_cast<size_t>(first_row) * 400 * 3, to = static_cast<size_t>(end_row) * 400 * 3;
    double best = 255;
    for (size_t at = 0; picture.size() == kScreenRgbBytes && at + kScreenRgbBytes <= out.size();
         at += kScreenRgbBytes) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += std::abs(picture[i] - static_cast<uint8_t>(out[at + i]));
        best = std::min(best, sum / static_cast<double>(to - from));
    }
    return best;
}

// The grabber model's frame as ffmpeg converts it to the screen (400 x 240 RGB); dir holds the
// frame's file.
inline std::vector<uint8_t> grabber_frame_on_screen(const std::string& dir, int64_t frame) {
    std::vector<uint8_t> yuyv(static_cast<size_t>(kGrabberWidth) * kGrabberHeight * 2);
    bench_grabber_pattern(yuyv.data(), frame);
    const std::string in = dir + "/frame.yuyv";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(yuyv.data()), yuyv.size());
    std::string out;
    run_capture("ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s 720x576 -i '" + in +
                    "' -vf scale=400:240:flags=bilinear -pix_fmt rgb24 -f rawvideo -",
                &out);
    return {out.begin(), out.end()};
}
