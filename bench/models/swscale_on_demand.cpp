// The libswscale entry points the video output model scales its frames with, loaded the first
// time one is called: the start shows no video, and libswscale with libavutil and what that pulls in
// (the hardware video interfaces, X and DRM libraries) would otherwise be loaded at every start.
// Each function forwards to the library's own; when it cannot be loaded no scaler is made (null)
// and nothing is scaled.
extern "C" {
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

#include "platform/library_on_demand.h"

namespace {

struct swscale_calls {
    decltype(&::sws_getCachedContext) get_cached_context = nullptr;
    decltype(&::sws_scale) scale = nullptr;
    decltype(&::sws_freeContext) free_context = nullptr;
    bool loaded = false;
};

// Resolves the entry points, all of them or none (loaded stays false).
void load(swscale_calls& c) {
    void* const library = library_open("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), "libswscale");
    const bool got_context = library_entry(library, "sws_getCachedContext", c.get_cached_context);
    const bool got_scale = library_entry(library, "sws_scale", c.scale);
    const bool got_free = library_entry(library, "sws_freeContext", c.free_context);
    c.loaded = got_context && got_scale && got_free;
}

const swscale_calls& calls() {
    return library_calls_once(load);
}

}  // namespace

SwsContext* sws_getCachedContext(SwsContext* context, int in_width, int in_height, AVPixelFormat in_format,
                                 int out_width, int out_height, AVPixelFormat out_format, int flags,
                                 SwsFilter* in_filter, SwsFilter* out_filter, const double* parameters) {
    return calls().loaded
               ? calls().get_cached_context(context, in_width, in_height, in_format, out_width, out_height,
                                            out_format, flags, in_filter, out_filter, parameters)
               : nullptr;
}

int sws_scale(SwsContext* context, const uint8_t* const in[], const int in_stride[], int first_row, int rows,
              uint8_t* const out[], const int out_stride[]) {
    return calls().loaded ? calls().scale(context, in, in_stride, first_row, rows, out, out_stride) : -1;
}

void sws_freeContext(SwsContext* context) {
    if (calls().loaded) calls().free_context(context);
}
