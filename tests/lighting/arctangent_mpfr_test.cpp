// The arctangent against MPFR's correctly rounded arctangent, over the
// arguments a cone light sees (dz/dx and dy/horizontal) and over every
// exponent, in its scalar form and on every lane width of the cone kernels.
// Each family prints how many inputs it compared and its largest error in
// ulps.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "builder/project_builder.h"
#include "lighting/arctangent.h"
#include "lighting/float_rules.h"
#include "lighting/static_lighting.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/reference_rules.h"

namespace vesmarel {
namespace {

using build::Random;
using testing::angleInDegrees;

// MPFR with the exponent range of doubles, so that results are rounded
// exactly as a double holds them, subnormals included.
class Reference {
public:
    Reference() : savedEmin_(mpfr_get_emin()), savedEmax_(mpfr_get_emax()) {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_init2(argument_, 53);
        mpfr_init2(rounded_, 53);
        mpfr_init2(precise_, 192);
        mpfr_init2(error_, 192);
    }
    ~Reference() {
        mpfr_clears(argument_, rounded_, precise_, error_, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_emin(savedEmin_);
        mpfr_set_emax(savedEmax_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // atan(x) correctly rounded to a double.
    double roundedAtan(double x) {
        mpfr_set_d(argument_, x, MPFR_RNDN);
        const int ternary = mpfr_atan(rounded_, argument_, MPFR_RNDN);
        mpfr_subnormalize(rounded_, ternary, MPFR_RNDN);
        return mpfr_get_d(rounded_, MPFR_RNDN);
    }

    // |got - atan(x)| in ulps of a double next to atan(x) (x is not NaN).
    double ulpError(double x, double got) {
        mpfr_set_d(argument_, x, MPFR_RNDN);
        mpfr_atan(precise_, argument_, MPFR_RNDN);
        if (mpfr_zero_p(precise_)) return got == 0 ? 0 : std::numeric_limits<double>::infinity();
        // Doubles in [2^(e-1), 2^e) are 2^(e-53) apart, and never closer than 2^-1074.
        const long ulpExponent = std::max<long>(mpfr_get_exp(precise_), -1021) - 53;
        mpfr_d_sub(error_, got, precise_, MPFR_RNDN);
        mpfr_mul_2si(error_, error_, -ulpExponent, MPFR_RNDN);
        return std::fabs(mpfr_get_d(error_, MPFR_RNDN));
    }

private:
    mpfr_exp_t savedEmin_;
    mpfr_exp_t savedEmax_;
    mpfr_t argument_;
    mpfr_t rounded_;
    mpfr_t precise_;
    mpfr_t error_;
};

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool sameAngle(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// ---- Input families --------------------------------------------------------

// Offsets between a light (unsigned 16-bit) and a static (signed 16-bit).
constexpr std::int32_t kOffsetMin = -32767;
constexpr std::int32_t kOffsetMax = 65535 + 32768;

double offset(Random& r, std::int32_t low, std::int32_t high) {
    return static_cast<float>(low + static_cast<std::int32_t>(r.below(static_cast<std::uint32_t>(high - low + 1))));
}

// dz / dx for every pair of small whole offsets, 0/0 and x/0 included.
std::vector<double> smallIntegerRatios() {
    std::vector<double> xs;
    for (int dz = -300; dz <= 300; ++dz)
        for (int dx = -300; dx <= 300; ++dx) xs.push_back(static_cast<double>(dz) / dx);
    return xs;
}

// dz / dx over the whole offset range.
std::vector<double> offsetRatios() {
    Random r(11);
    std::vector<double> xs;
    for (int i = 0; i < 400000; ++i) {
        const double dz = offset(r, kOffsetMin, kOffsetMax);
        const double dx = offset(r, kOffsetMin, kOffsetMax);
        xs.push_back(dz / dx);
    }
    return xs;
}

// dy / sqrt(dz^2 + dx^2), with dy the single difference of a light's height
// (in 1/1024 units) and a static's; half near the light, half anywhere.
std::vector<double> verticalRatios() {
    Random r(12);
    std::vector<double> xs;
    for (int i = 0; i < 400000; ++i) {
        const bool near = i % 2 == 0;
        const double lightY = r.below(near ? 64 * 1024 : 65536) * 0.0009765625;
        const double staticY = near ? offset(r, -8, 72) : offset(r, -32768, 32767);
        const double dy = toSingle(lightY - staticY);
        const double dz = near ? offset(r, -64, 64) : offset(r, kOffsetMin, kOffsetMax);
        const double dx = near ? offset(r, -64, 64) : offset(r, kOffsetMin, kOffsetMax);
        xs.push_back(dy / std::sqrt(dz * dz + dx * dx));
    }
    return xs;
}

// Random bit patterns: every exponent alike, NaNs and infinities included.
std::vector<double> allExponents() {
    Random r(13);
    std::vector<double> xs;
    for (int i = 0; i < 1000000; ++i) xs.push_back(std::bit_cast<double>(r.next()));
    return xs;
}

// Uniform in [-4, 4), where all four reduction points lie.
std::vector<double> aroundTheReductionPoints() {
    Random r(14);
    std::vector<double> xs;
    for (int i = 0; i < 400000; ++i) xs.push_back(static_cast<double>(r.next() >> 11) * 0x1p-50 - 4.0);
    return xs;
}

// The 2000 doubles on each side of every boundary the arctangent branches on
// and of the reduction points themselves, both signs, and special values.
std::vector<double> edges() {
    const double boundaries[] = {0x1p-27, 0.4375, 0.6875, 1.1875, 2.4375, 0x1p66, 0.5, 1.0, 1.5, 0x1p-1022, 0x1p-1060};
    std::vector<double> xs;
    for (double b : boundaries) {
        double below = b;
        double above = b;
        for (int i = 0; i < 2000; ++i) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
            for (double x : {below, above}) {
                xs.push_back(x);
                xs.push_back(-x);
            }
        }
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, 0x1p-1074, -0x1p-1074, 0x1.fffffffffffffp-1023, -0x1.fffffffffffffp-1023,
                     std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), kInf, -kInf,
                     std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double>(0x7FF0000000000001ull),
                     std::bit_cast<double>(0xFFF8000000000123ull)})
        xs.push_back(x);
    return xs;
}

struct Family {
    const char* name;
    std::vector<double> (*inputs)();
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

// The scalar arctangent, or the cone kernel's on an instruction set's lanes.
struct Form {
    const char* name;
    std::optional<LightingInstructions> lanes;  // none: the scalar one
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

std::vector<double> arctangentsOf(const std::vector<double>& inputs, const Form& form) {
    std::vector<double> results = inputs;
    if (form.lanes) {
        laneArctangentsFor (*form.lanes)(results.data(), results.size());
    } else {
        for (double& x : results) x = arctangent(x);
    }
    return results;
}

class ArctangentAgainstMpfr : public ::testing::TestWithParam<std::tuple<Family, Form>> {};

TEST_P(ArctangentAgainstMpfr, WithinOneUlpAndSameAnglesAsCorrectRounding) {
    const auto& [family, form] = GetParam();
    if (form.lanes && !testing::processorHas(*form.lanes))
        GTEST_SKIP() << "this processor has no " << lightingInstructionsName(*form.lanes);
    Reference reference;
    const std::vector<double> inputs = family.inputs();
    const std::vector<double> results = arctangentsOf(inputs, form);
    std::size_t misrounded = 0;
    std::size_t angleMismatches = 0;
    std::size_t unlikeScalar = 0;
    double maxError = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double x = inputs[i];
        const double got = results[i];
        // The lanes promise the scalar arctangent's very bits, not only its accuracy.
        if (form.lanes && !sameBits(got, arctangent(x)) && ++unlikeScalar <= 10)
            ADD_FAILURE() << std::hexfloat << "x = " << x << ": " << got << " where the scalar arctangent gives "
                          << arctangent(x);
        const double correct = reference.roundedAtan(x);
        if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(got));
            continue;
        }
        if (sameBits(got, correct)) continue;  // within 0.5 ulp
        ++misrounded;
        const double error = reference.ulpError(x, got);
        maxError = std::max(maxError, error);
        EXPECT_LE(error, 1.0) << std::hexfloat << "x = " << x << ": " << got << " instead of " << correct;
        // h and v as the cone light uses them: scaled, rounded to single, turned into [0, 360).
        if (!sameAngle(angleInDegrees(got), angleInDegrees(correct))) {
            ++angleMismatches;
            ADD_FAILURE() << std::hexfloat << "x = " << x << ": angle " << angleInDegrees(got) << " instead of "
                          << angleInDegrees(correct);
        }
    }
    EXPECT_EQ(unlikeScalar, 0u);
    // Correctly rounded results are within 0.5 ulp; only the others are measured.
    std::printf(
        "%s, %s: %zu inputs compared, %zu not correctly rounded, largest error %s%.4f ulp, %zu angle mismatches\n",
        family.name, form.name, inputs.size(), misrounded, misrounded == 0 ? "<= " : "",
        misrounded == 0 ? 0.5 : maxError, angleMismatches);
}

const Family kFamilies[] = {
    {"SmallIntegerRatios", smallIntegerRatios},
    {"OffsetRatios", offsetRatios},
    {"VerticalRatios", verticalRatios},
    {"AllExponents", allExponents},
    {"AroundTheReductionPoints", aroundTheReductionPoints},
    {"Edges", edges},
};
const Form kForms[] = {{"Scalar", std::nullopt},
                       {"PortableLanes", LightingInstructions::Portable},
                       {"Sse2Lanes", LightingInstructions::Sse2},
                       {"AvxLanes", LightingInstructions::Avx},
                       {"Avx512Lanes", LightingInstructions::Avx512}};
INSTANTIATE_TEST_SUITE_P(Inputs, ArctangentAgainstMpfr,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kForms)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace vesmarel
