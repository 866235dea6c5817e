// The lighting kernels on eight doubles at a time (AVX-512 F, which brings
// AVX2; in both builds, chosen at run time on processors that have it).
// Built with -mavx512f: it must use no library code that another file could
// share.
#include <immintrin.h>

#include <cstdint>

#include "lighting/lane_kernels.h"

namespace vesmarel::lighting_kernels {
namespace {

struct Avx512Lanes {
    using V = __m512d;
    using M = __mmask8;  // one bit per lane
    static constexpr std::size_t kLanes = 8;

    static V set1(double d) { return _mm512_set1_pd(d); }
    static V load(const double* p) { return _mm512_load_pd(p); }
    static void store(double* p, V v) { _mm512_store_pd(p, v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V sqrt(V a) { return _mm512_sqrt_pd(a); }
    static V roundToSingle(V a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
    static M notGreaterEqual(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NGE_UQ); }
    static M greaterEqual(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M greaterThan(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M maskAnd(M a, M b) { return a & b; }
    static M maskOr(M a, M b) { return a | b; }
    static M maskAndNot(M a, M b) { return static_cast<M>(~a & b); }  // b and not a
    static V blend(M mask, V yes, V no) { return _mm512_mask_blend_pd(mask, no, yes); }
    static bool any(M mask) { return mask != 0; }
    static V abs(V a) { return _mm512_abs_pd(a); }
    // The magnitude with the sign of x.
    static V withSignOf(V magnitude, V x) {
        const __m512i sign = _mm512_and_si512(_mm512_castpd_si512(x), _mm512_set1_epi64(INT64_MIN));
        return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(magnitude), sign));
    }
    // |trunc(a)| in 32 bits, as a double: NaN and values outside the int32
    // range truncate to -2147483648, whose magnitude stays -2147483648.
    static V truncatedMagnitude(V a) { return _mm512_cvtepi32_pd(_mm256_abs_epi32(_mm512_cvttpd_epi32(a))); }
};

}  // namespace

void lightBlockAvx512(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount) {
    LaneKernels<Avx512Lanes>::lightBlock(block, lights, lightCount);
}

void laneArctangentsAvx512(double* values, std::size_t count) { LaneKernels<Avx512Lanes>::arctangents(values, count); }

}  // namespace vesmarel::lighting_kernels
