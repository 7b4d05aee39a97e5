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

#else

typedef float float4 __attribute__((vector_size(16)));
typedef int32_t int4 __attribute__((vector_size(16)));

namespace float4_detail {
typedef float unaligned_float4 __attribute__((vector_size(16), aligned(4), may_alias));
typedef int16_t unaligned_short4 __attribute__((vector_size(8), aligned(2), may_alias));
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

#endif
