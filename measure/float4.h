// float4: four single-precision floats as one vector, for the measurement engine's per-sample and
// per-bin passes. On the board it is a NEON quadword worked by NEON intrinsics: GCC lowers the
// generic vector operators on floats to scalar VFP code there (NEON's float arithmetic flushes
// denormals, which the compiler may not assume is wanted), while the intrinsics say it is. Elsewhere
// it is GCC's generic vector (an SSE register on the bench). Normal values give the same results
// either way: every operation rounds as its scalar form does (no fused multiply-add).
#pragma once

#include <cstdint>

#if defined(__ARM_NEON)
#include <arm_neon.h>

using float4 = float32x4_t;
using int4 = int32x4_t;

inline float4 f4_load(const float* p) {
    return vld1q_f32(p);
}
inline void f4_store(float* p, float4 v) {
    vst1q_f32(p, v);
}
inline float4 f4_splat(float v) {
    return vdupq_n_f32(v);
}
inline float4 f4_add(float4 a, float4 b) {
    return vaddq_f32(a, b);
}
inline float4 f4_sub(float4 a, float4 b) {
    return vsubq_f32(a, b);
}
inline float4 f4_mul(float4 a, float4 b) {
    return vmulq_f32(a, b);
}
// a + b c and a - b c, each product rounded before the sum (no fused multiply-add).
inline float4 f4_mul_add(float4 a, float4 b, float4 c) {
    return vmlaq_f32(a, b, c);
}
inline float4 f4_mul_sub(float4 a, float4 b, float4 c) {
    return vmlsq_f32(a, b, c);
}
// Four 16-bit integers as floats.
inline float4 f4_from_int16(const int16_t* p) {
    return vcvtq_f32_s32(vmovl_s16(vld1_s16(p)));
}
// Truncated toward zero to integers (the values fit 32 bits).
inline int4 f4_truncate(float4 v) {
    return vcvtq_s32_f32(v);
}
inline float4 f4_from_int(int4 v) {
    return vcvtq_f32_s32(v);
}
// The last lane first.
inline float4 f4_reverse(float4 v) {
    const float4 pairs = vrev64q_f32(v);
    return vcombine_f32(vget_high_f32(pairs), vget_low_f32(pairs));
}
// The four complex values interleaved at p, their real and imaginary parts apart (the lanes of
// even and odd index of eight floats).
inline void f4_load_complex(const float* p, float4* re, float4* im) {
    const float32x4x2_t z = vld2q_f32(p);
    *re = z.val[0];
    *im = z.val[1];
}
// Eight 16-bit integers at p as floats, those of even index and those of odd index apart.
inline void f4_load_int16_pairs(const int16_t* p, float4* even, float4* odd) {
    const int16x4x2_t v = vld2_s16(p);
    *even = vcvtq_f32_s32(vmovl_s16(v.val[0]));
    *odd = vcvtq_f32_s32(vmovl_s16(v.val[1]));
}
// The powers re^2 + im^2 of the four interleaved complex values at p.
inline float4 f4_power_of_complex(const float* p) {
    const float32x4x2_t z = vld2q_f32(p);
    return vmlaq_f32(vmulq_f32(z.val[0], z.val[0]), z.val[1], z.val[1]);
}
// Stores four complex values, their real and imaginary parts given apart, interleaved at p.
inline void f4_store_complex(float* p, float4 re, float4 im) {
    vst2q_f32(p, float32x4x2_t{{re, im}});
}
// Stores eight floats at p taken in turn from a and b.
inline void f4_store_interleaved(float* p, float4 a, float4 b) {
    f4_store_complex(p, a, b);
}

// Lane masks (all ones where a comparison holds) and the operations on them and on integer lanes.
using mask4 = uint32x4_t;
inline mask4 f4_greater(float4 a, float4 b) {
    return vcgtq_f32(a, b);
}
inline float4 f4_select(mask4 m, float4 a, float4 b) {
    return vbslq_f32(m, a, b);
}
// The smaller of a and b (a NaN-free a, as the callers give it).
inline float4 f4_min(float4 a, float4 b) {
    return vminq_f32(a, b);
}
// The lanes' bit patterns as integers, and back.
inline int4 f4_bits(float4 v) {
    return vreinterpretq_s32_f32(v);
}
inline float4 f4_of_bits(int4 v) {
    return vreinterpretq_f32_s32(v);
}
inline int4 i4_splat(int v) {
    return vdupq_n_s32(v);
}
inline int4 i4_add(int4 a, int4 b) {
    return vaddq_s32(a, b);
}
inline int4 i4_sub(int4 a, int4 b) {
    return vsubq_s32(a, b);
}
inline int4 i4_max(int4 a, int4 b) {
    return vmaxq_s32(a, b);
}
inline int4 i4_mul(int4 a, int k) {
    return vmulq_n_s32(a, k);
}
template <int kBits>
inline int4 i4_shift_right(int4 v) {
    return vshrq_n_s32(v, kBits);
}
template <int kBits>
inline int4 i4_shift_left(int4 v) {
    return vshlq_n_s32(v, kBits);
}
inline mask4 i4_less_equal(int4 a, int4 b) {
    return vcleq_s32(a, b);
}
inline int4 i4_select(mask4 m, int4 a, int4 b) {
    return vbslq_s32(m, a, b);
}
// A mask as integers: -1 where it holds, 0 elsewhere.
inline int4 i4_of_mask(mask4 m) {
    return vreinterpretq_s32_u32(m);
}
inline void i4_store(int32_t* p, int4 v) {
    vst1q_s32(p, v);
}

// Whether a mask holds in every lane.
inline bool m4_all(mask4 m) {
    const uint32x2_t half = vand_u32(vget_low_u32(m), vget_high_u32(m));
    return vget_lane_u32(vpmin_u32(half, half), 0) != 0;
}
inline mask4 f4_at_least(float4 a, float4 b) {
    return vcgeq_f32(a, b);
}
inline mask4 m4_and(mask4 a, mask4 b) {
    return vandq_u32(a, b);
}
inline mask4 i4_greater(int4 a, int4 b) {
    return vcgtq_s32(a, b);
}
inline int4 i4_and(int4 a, int4 b) {
    return vandq_s32(a, b);
}
inline int4 i4_or(int4 a, int4 b) {
    return vorrq_s32(a, b);
}
// a with the lanes where the mask holds cleared.
inline int4 i4_clear(mask4 m, int4 a) {
    return vbicq_s32(a, vreinterpretq_s32_u32(m));
}
// The lanes of a, then those of b, cut to 16 bits, stored at p.
inline void i4_store_int16_pair(int16_t* p, int4 a, int4 b) {
    vst1q_s16(p, vcombine_s16(vmovn_s32(a), vmovn_s32(b)));
}
// The same for lanes that fit 16 bits.
inline void i4_store_int16_pair_fitting(int16_t* p, int4 a, int4 b) {
    i4_store_int16_pair(p, a, b);
}

#else

typedef float float4 __attribute__((vector_size(16)));
typedef int32_t int4 __attribute__((vector_size(16)));

namespace float4_detail {
typedef float unaligned_float4 __attribute__((vector_size(16), aligned(4), may_alias));
typedef int16_t unaligned_short4 __attribute__((vector_size(8), aligned(2), may_alias));
typedef int32_t unaligned_int4 __attribute__((vector_size(16), aligned(4), may_alias));
}  // namespace float4_detail

inline float4 f4_load(const float* p) {
    return *reinterpret_cast<const float4_detail::unaligned_float4*>(p);
}
inline void f4_store(float* p, float4 v) {
    *reinterpret_cast<float4_detail::unaligned_float4*>(p) = v;
}
inline float4 f4_splat(float v) {
    return float4{v, v, v, v};
}
inline float4 f4_add(float4 a, float4 b) {
    return a + b;
}
inline float4 f4_sub(float4 a, float4 b) {
    return a - b;
}
inline float4 f4_mul(float4 a, float4 b) {
    return a * b;
}
inline float4 f4_mul_add(float4 a, float4 b, float4 c) {
    return a + b * c;
}
inline float4 f4_mul_sub(float4 a, float4 b, float4 c) {
    return a - b * c;
}
inline float4 f4_from_int16(const int16_t* p) {
    return __builtin_convertvector(
        __builtin_convertvector(*reinterpret_cast<const float4_detail::unaligned_short4*>(p), int4), float4);
}
inline int4 f4_truncate(float4 v) {
    return __builtin_convertvector(v, int4);
}
inline float4 f4_from_int(int4 v) {
    return __builtin_convertvector(v, float4);
}
inline float4 f4_reverse(float4 v) {
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}
inline void f4_load_complex(const float* p, float4* re, float4* im) {
    const float4 a = f4_load(p), b = f4_load(p + 4);
    *re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    *im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
inline void f4_load_int16_pairs(const int16_t* p, float4* even, float4* odd) {
    const float4 a = f4_from_int16(p), b = f4_from_int16(p + 4);
    *even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    *odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
inline float4 f4_power_of_complex(const float* p) {
    const float4 a = f4_load(p), b = f4_load(p + 4);
    const float4 re = __builtin_shufflevector(a, b, 0, 2, 4, 6),
                 im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    return re * re + im * im;
}
inline void f4_store_complex(float* p, float4 re, float4 im) {
    f4_store(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    f4_store(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}
inline void f4_store_interleaved(float* p, float4 a, float4 b) {
    f4_store_complex(p, a, b);
}

using mask4 = int4;
inline mask4 f4_greater(float4 a, float4 b) {
    return a > b;
}
inline float4 f4_select(mask4 m, float4 a, float4 b) {
    return m ? a : b;
}
inline float4 f4_min(float4 a, float4 b) {
    return a < b ? a : b;
}
inline int4 f4_bits(float4 v) {
    return reinterpret_cast<int4>(v);
}
inline float4 f4_of_bits(int4 v) {
    return reinterpret_cast<float4>(v);
}
inline int4 i4_splat(int v) {
    return int4{v, v, v, v};
}
inline int4 i4_add(int4 a, int4 b) {
    return a + b;
}
inline int4 i4_sub(int4 a, int4 b) {
    return a - b;
}
inline int4 i4_max(int4 a, int4 b) {
    return a > b ? a : b;
}
inline int4 i4_mul(int4 a, int k) {
    return a * k;
}
template <int kBits>
inline int4 i4_shift_right(int4 v) {
    return v >> kBits;
}
template <int kBits>
inline int4 i4_shift_left(int4 v) {
    return v << kBits;
}
inline mask4 i4_less_equal(int4 a, int4 b) {
    return a <= b;
}
inline int4 i4_select(mask4 m, int4 a, int4 b) {
    return m ? a : b;
}
inline int4 i4_of_mask(mask4 m) {
    return m;
}
inline void i4_store(int32_t* p, int4 v) {
    *reinterpret_cast<float4_detail::unaligned_int4*>(p) = v;
}

inline bool m4_all(mask4 m) {
#if defined(__SSE__)
    // The lanes' sign bits at once (an SSE processor: every x86-64).
    return __builtin_ia32_movmskps(reinterpret_cast<float4>(m)) == 0xF;
#else
    return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}
inline mask4 m4_and(mask4 a, mask4 b) {
    return a & b;
}
inline mask4 f4_at_least(float4 a, float4 b) {
    return a >= b;
}
inline mask4 i4_greater(int4 a, int4 b) {
    return a > b;
}
inline int4 i4_and(int4 a, int4 b) {
    return a & b;
}
inline int4 i4_or(int4 a, int4 b) {
    return a | b;
}
inline int4 i4_clear(mask4 m, int4 a) {
    return a & ~m;
}
inline void i4_store_int16_pair(int16_t* p, int4 a, int4 b) {
    // The low halves of the sixteen 16-bit words of a and b (little-endian lanes).
    typedef int16_t short8 __attribute__((vector_size(16)));
    typedef int16_t unaligned_short8 __attribute__((vector_size(16), aligned(2), may_alias));
    const short8 wa = reinterpret_cast<short8>(a), wb = reinterpret_cast<short8>(b);
    *reinterpret_cast<unaligned_short8*>(p) = __builtin_shufflevector(wa, wb, 0, 2, 4, 6, 8, 10, 12, 14);
}
inline void i4_store_int16_pair_fitting(int16_t* p, int4 a, int4 b) {
#if defined(__SSE2__)
    // A saturating pack: one step, the same for lanes that fit.
    typedef int16_t unaligned_short8 __attribute__((vector_size(16), aligned(2), may_alias));
    *reinterpret_cast<unaligned_short8*>(p) = __builtin_ia32_packssdw128(a, b);
#else
    i4_store_int16_pair(p, a, b);
#endif
}

#endif
