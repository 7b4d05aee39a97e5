// imx_abi: the control calls of the board's i.MX display and image-processing drivers that the
// player uses: the framebuffer's global alpha and colour key (/dev/fb0) and the allocation of
// physically contiguous buffers of the image processing unit (/dev/mxc_ipu), which are mapped with
// plat_mmap at their physical address. The V4L2 calls of the video output and capture devices are
// the standard ones of <linux/videodev2.h>.
//
// The request numbers and layouts are those of the board's kernel; the bench's models answer them.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

// Global alpha of the framebuffer plane over the video plane: enable 1 blends the whole plane with
// alpha (0 transparent, 255 opaque); enable 0 makes it opaque again.
struct mxcfb_gbl_alpha {
    int32_t enable;
    int32_t alpha;
};

// Colour key of the framebuffer plane: with enable 1, pixels of this colour (0x00RRGGBB) show the
// video plane beneath.
struct mxcfb_color_key {
    int32_t enable;
    uint32_t color_key;
};

inline constexpr unsigned long MXCFB_SET_GBL_ALPHA = _IOW('F', 0x21, mxcfb_gbl_alpha);
inline constexpr unsigned long MXCFB_SET_CLR_KEY = _IOW('F', 0x22, mxcfb_color_key);

// IPU_ALLOC: the argument holds the size in bytes on entry and the buffer's physical address on
// return. IPU_FREE: the argument holds the physical address of a buffer to release.
inline constexpr unsigned long IPU_ALLOC = _IOWR('I', 0x27, int32_t);
inline constexpr unsigned long IPU_FREE = _IOW('I', 0x28, int32_t);
