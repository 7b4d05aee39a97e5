// vdec: the video decoder in the hardware decoder's place. Its calls are those the player makes of
// the i.MX VPU library (the names of that library in the comments): set-up, physically contiguous
// memory, a decoder reading a bitstream ring in that memory which the caller fills, the stream
// information, the caller's frame buffers registered by physical address, one frame decoded per
// start with a completion interrupt, and display indices handed out and given back. The player's
// decoding loop is the same whichever decoder stands behind it; this one decodes H.264, MPEG-2 and
// MPEG-1 video with libavcodec and writes each picture into the registered frame buffer it chose
// for it when the picture's bytes were decoded, as the hardware does.
//
// A decoder is used by one thread (the video decoder's); the set-up calls by any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int VDEC_FORMAT_H264 = 2;
inline constexpr int VDEC_FORMAT_MPEG2 = 4;  // MPEG-1 as well

struct vdec_version {
    int firmware_major, firmware_minor, firmware_release, firmware_code;
    int library_major, library_minor, library_release;
};

// Physically contiguous memory mapped into the process.
struct vdec_memory {
    uint32_t physical = 0;
    uint8_t* virtual_address = nullptr;
    size_t size = 0;
};

struct vdec_open_params {
    int format = 0;                   // VDEC_FORMAT_*
    uint32_t bitstream_physical = 0;  // the bitstream ring, inside memory from vdec_phys_alloc
    size_t bitstream_size = 0;
    bool reorder = true;  // pictures are handed out in display order
};

// The stream information the decoder found in the bitstream's headers.
struct vdec_stream_info {
    int width = 0, height = 0;                                      // coded picture size, multiples of 16
    uint32_t frame_rate_numerator = 0, frame_rate_denominator = 1;  // H.264: fields per second
    int min_frame_buffers = 0;
    int frame_buffer_delay = 0;
    int crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;  // the shown picture
    int interlaced = 0;
    int profile = 0, level = 0;
    uint32_t bit_rate = 0;
};

// One frame buffer by physical address: luma, Cb, Cr (planar 4:2:0) and the motion vectors.
struct vdec_frame_buffer {
    uint32_t luma = 0, cb = 0, cr = 0, motion = 0;
};

struct vdec_output {
    int display_index = -1;  // the frame to show now, or -1
    int decoded_index = -1;  // the frame buffer that received this step's picture, or -1
};

struct vdec_decoder;

// vpu_Init and vpu_UnInit: 0, or -1.
int vdec_init();
void vdec_uninit();
// vpu_GetVersionInfo.
vdec_version vdec_get_version();
// IOGetPhyMem with IOGetVirtMem: 0, or -1 (the allocation) or -2 (the mapping).
int vdec_phys_alloc(size_t size, vdec_memory* out);
// IOFreeVirtMem with IOFreePhyMem: 0, or -1 (nothing of it was allocated).
int vdec_phys_free(vdec_memory* memory);

// vpu_DecOpen: 0 and the decoder, or a nonzero error.
int vdec_open(vdec_decoder** out, const vdec_open_params& params);
// vpu_DecGetBitstreamBuffer: the ring's read and write positions (physical) and its free bytes.
int vdec_bitstream_buffer(vdec_decoder* decoder, uint32_t* read, uint32_t* write, uint32_t* free_bytes);
// vpu_DecUpdateBitstreamBuffer: the caller wrote bytes at the write position. 0, or nonzero.
int vdec_bitstream_update(vdec_decoder* decoder, uint32_t bytes);
// vpu_DecSetEscSeqInit around vpu_DecGetInitialInfo: the stream information once the ring holds
// the stream's headers (0), else nonzero (not complete yet). The bytes stay in the ring.
int vdec_initial_info(vdec_decoder* decoder, vdec_stream_info* info);
// vpu_DecRegisterFrameBuffer: the frame buffers pictures go to, with the luma stride. 0, or nonzero.
int vdec_register_frame_buffers(vdec_decoder* decoder, const vdec_frame_buffer* buffers, int count,
                                int stride);
// vpu_DecStartOneFrame: starts decoding the next picture of the ring. 0, or nonzero.
int vdec_start_one_frame(vdec_decoder* decoder);
// vpu_IsBusy: true while the started picture is not decoded (its bytes are not all in the ring).
bool vdec_is_busy(vdec_decoder* decoder);
// vpu_WaitForInt: 0 when the started picture is done (the interrupt came) within ms, else -1.
int vdec_wait_interrupt(vdec_decoder* decoder, int ms);
// vpu_DecGetOutputInfo: the display and decoded indices of the step. 0, or nonzero.
int vdec_output_info(vdec_decoder* decoder, vdec_output* output);
// vpu_DecClrDispFlag: a displayed frame buffer is the decoder's again. 0, or nonzero.
int vdec_clear_display(vdec_decoder* decoder, int index);
// vpu_SWReset: drops the decoding state (the ring's bytes and the pictures in work).
void vdec_reset(vdec_decoder* decoder);
// vpu_DecClose: frees the decoder. 0.
int vdec_close(vdec_decoder* decoder);
