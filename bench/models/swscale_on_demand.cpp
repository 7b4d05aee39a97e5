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

#define SWSCALE_ENTRY_POINTS(X) \
    X(sws_getCachedContext)     \
    X(sws_scale)                \
    X(sws_freeContext)

LIBRARY_ON_DEMAND(swscale_calls, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), "libswscale",
                  SWSCALE_ENTRY_POINTS)

}  // namespace

LIBRARY_FORWARDERS_BEGIN

SwsContext* sws_getCachedContext(SwsContext* context, int in_width, int in_height, AVPixelFormat in_format,
                                 int out_width, int out_height, AVPixelFormat out_format, int flags,
                                 SwsFilter* in_filter, SwsFilter* out_filter, const double* parameters) {
    return calls().loaded
               ? calls().sws_getCachedContext(context, in_width, in_height, in_format, out_width, out_height,
                                              out_format, flags, in_filter, out_filter, parameters)
               : nullptr;
}

int sws_scale(SwsContext* context, const uint8_t* const in[], const int in_stride[], int first_row, int rows,
              uint8_t* const out[], const int out_stride[]) {
    return calls().loaded ? calls().sws_scale(context, in, in_stride, first_row, rows, out, out_stride) : -1;
}

void sws_freeContext(SwsContext* context) {
    if (calls().loaded) calls().sws_freeContext(context);
}

LIBRARY_FORWARDERS_END
