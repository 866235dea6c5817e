// The lighting kernels on two doubles at a time (SSE2, in both builds).
#include <emmintrin.h>

#include "lighting/lane_kernels.h"

namespace vesmarel::lighting_kernels {
namespace {

struct Sse2Lanes {
    using V = __m128d;
    using M = V;  // masks are vectors of all-ones and all-zeros lanes
    static constexpr std::size_t kLanes = 2;

    static V set1(double d) { return _mm_set1_pd(d); }
    static V load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, V v) { _mm_store_pd(p, v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static V sqrt(V a) { return _mm_sqrt_pd(a); }
    // Rounds to single (nearest-even; beyond the largest single to an
    // infinity) and back, exactly.
    static V roundToSingle(V a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    static M notGreaterEqual(V a, V b) { return _mm_cmpnge_pd(a, b); }
    static M greaterEqual(V a, V b) { return _mm_cmpge_pd(a, b); }
    static M greaterThan(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static M maskAnd(M a, M b) { return _mm_and_pd(a, b); }
    static M maskOr(M a, M b) { return _mm_or_pd(a, b); }
    static M maskAndNot(M a, M b) { return _mm_andnot_pd(a, b); }  // b and not a
    static V blend(M mask, V yes, V no) { return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no)); }
    static bool any(M mask) { return _mm_movemask_pd(mask) != 0; }
    static V abs(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    // The magnitude with the sign of x.
    static V withSignOf(V magnitude, V x) { return _mm_or_pd(magnitude, _mm_and_pd(_mm_set1_pd(-0.0), x)); }
    // |trunc(a)| in 32 bits, as a double: NaN and values outside the int32
    // range truncate to -2147483648, whose magnitude stays -2147483648.
    static V truncatedMagnitude(V a) {
        const __m128i n = _mm_cvttpd_epi32(a);
        const __m128i sign = _mm_srai_epi32(n, 31);
        return _mm_cvtepi32_pd(_mm_sub_epi32(_mm_xor_si128(n, sign), sign));
    }
};

}  // namespace

void lightBlockSse2(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount) {
    LaneKernels<Sse2Lanes>::lightBlock(block, lights, lightCount);
}

void laneArctangentsSse2(double* values, std::size_t count) { LaneKernels<Sse2Lanes>::arctangents(values, count); }

}  // namespace vesmarel::lighting_kernels
