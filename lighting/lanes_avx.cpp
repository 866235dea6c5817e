// The lighting kernels on four doubles at a time (AVX; in both builds,
// chosen at run time on processors that have it). Built with -mavx: it must
// use no library code that another file could share.
#include <immintrin.h>

#include "lighting/lane_kernels.h"

namespace vesmarel::lighting_kernels {
namespace {

struct AvxLanes {
    using V = __m256d;
    using M = V;  // masks are vectors of all-ones and all-zeros lanes
    static constexpr std::size_t kLanes = 4;

    static V set1(double d) { return _mm256_set1_pd(d); }
    static V load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, V v) { _mm256_store_pd(p, v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_pd(a); }
    static V roundToSingle(V a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    static M notGreaterEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NGE_UQ); }
    static M greaterEqual(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static M greaterThan(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M maskAnd(M a, M b) { return _mm256_and_pd(a, b); }
    static M maskOr(M a, M b) { return _mm256_or_pd(a, b); }
    static M maskAndNot(M a, M b) { return _mm256_andnot_pd(a, b); }  // b and not a
    static V blend(M mask, V yes, V no) { return _mm256_or_pd(_mm256_and_pd(mask, yes), _mm256_andnot_pd(mask, no)); }
    static bool any(M mask) { return _mm256_movemask_pd(mask) != 0; }
    static V abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    // The magnitude with the sign of x.
    static V withSignOf(V magnitude, V x) { return _mm256_or_pd(magnitude, _mm256_and_pd(_mm256_set1_pd(-0.0), x)); }
    static V truncatedMagnitude(V a) {
        const __m128i n = _mm256_cvttpd_epi32(a);
        const __m128i sign = _mm_srai_epi32(n, 31);
        return _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_xor_si128(n, sign), sign));
    }
};

}  // namespace

void lightBlockAvx(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount) {
    LaneKernels<AvxLanes>::lightBlock(block, lights, lightCount);
}

void laneArctangentsAvx(double* values, std::size_t count) { LaneKernels<AvxLanes>::arctangents(values, count); }

}  // namespace vesmarel::lighting_kernels
