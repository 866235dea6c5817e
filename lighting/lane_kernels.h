// The static lighting over several statics at once, written once for any
// set of lanes L (one double in plain C++, two with SSE2, four with AVX,
// eight with AVX-512). Every lane performs
// the operations of the per-static rules in the same order with the same
// roundings: IEEE double operations, each rounded by itself, conversions to
// single where the rules round, comparisons that treat NaN as the rules do.
// A condition becomes a mask (of type L::M: a vector of all-ones lanes, or
// a mask register) and both sides are computed; the lanes that the rules
// would not change keep their values. Included only by the files that
// instantiate it, each built for its own instruction set: everything here
// has internal linkage so that no version can stand in for another.
#pragma once

#include <cstddef>

#include "lighting/arctangent_constants.h"
#include "lighting/static_block.h"
#include "project/format/colour15.h"

namespace vesmarel::lighting_kernels {
namespace {

template <class L>
struct LaneKernels {
    using V = typename L::V;
    using M = typename L::M;

    static V one() { return L::set1(1.0); }
    // The block's statics rounded up to whole vectors.
    static std::size_t lanesOf(const StaticBlock& b) { return (b.count + L::kLanes - 1) / L::kLanes * L::kLanes; }
    static V blend(M mask, V yes, V no) { return L::blend(mask, yes, no); }
    // a < b that also passes when either side is NaN: not (a >= b).
    static M lessOrNaN(V a, V b) { return L::notGreaterEqual(a, b); }

    struct Offset {
        V dx;  // exact
        V dz;  // exact
        V dy;  // rounded to single
    };
    static Offset offset(const StaticBlock& b, std::size_t i, const PreparedLight& l) {
        return {L::sub(L::set1(l.x), L::load(b.x + i)), L::sub(L::set1(l.z), L::load(b.z + i)),
                L::roundToSingle(L::sub(L::set1(l.y), L::load(b.y + i)))};
    }
    // (dz^2 + dy^2) + dx^2
    static V squaredDistance(const Offset& o) {
        return L::add(L::add(L::mul(o.dz, o.dz), L::mul(o.dy, o.dy)), L::mul(o.dx, o.dx));
    }

    // s = single(lit * factor + s) in the lanes of `apply`. A full light has
    // factor 1: lit * 1 is lit.
    static void addLight(StaticBlock& b, std::size_t i, const PreparedLight& l, V factor, M apply) {
        for (std::size_t c = 0; c < 3; ++c) {
            const V sum = L::load(b.sum[c] + i);
            const V added = L::roundToSingle(L::add(L::mul(L::set1(l.lit[c]), factor), sum));
            L::store(b.sum[c] + i, blend(apply, added, sum));
        }
    }

    static void uniform(StaticBlock& b, const PreparedLight& l) {
        for (std::size_t c = 0; c < 3; ++c) {
            const V lit = L::set1(l.lit[c]);
            for (std::size_t i = 0; i < lanesOf(b); i += L::kLanes)
                L::store(b.sum[c] + i, L::roundToSingle(L::add(lit, L::load(b.sum[c] + i))));
        }
    }

    static void radial(StaticBlock& b, const PreparedLight& l) {
        for (std::size_t i = 0; i < lanesOf(b); i += L::kLanes) {
            const V squared = squaredDistance(offset(b, i, l));
            const M near = lessOrNaN(squared, L::set1(l.squaredReach));
            if (!L::any(near)) continue;
            const V dist = L::roundToSingle(L::sqrt(squared));
            const V rIn = L::set1(l.rIn);
            const M full = lessOrNaN(dist, rIn);
            const M within = lessOrNaN(dist, L::set1(l.rOut));
            const V falloff = L::sub(one(), L::div(L::sub(dist, rIn), L::set1(l.width)));
            addLight(b, i, l, blend(full, one(), falloff), L::maskAnd(near, L::maskOr(full, within)));
        }
    }

    // c0 t^2 + c1 t^4 + ..., even and odd coefficients in powers of t^4.
    static V seriesTail(V t) {
        using arctangent_constants::kSeries;
        const auto c = [](std::size_t k) { return L::set1(kSeries[k]); };
        const V z = L::mul(t, t);
        const V w = L::mul(z, z);
        const V even = L::add(
            c(0),
            L::mul(w, L::add(c(2),
                             L::mul(w, L::add(c(4),
                                              L::mul(w, L::add(c(6), L::mul(w, L::add(c(8), L::mul(w, c(10)))))))))));
        const V odd =
            L::add(c(1), L::mul(w, L::add(c(3), L::mul(w, L::add(c(5), L::mul(w, L::add(c(7), L::mul(w, c(9)))))))));
        return L::add(L::mul(z, even), L::mul(w, odd));
    }

    // The arctangent of lighting/arctangent.cpp: each lane takes the
    // reduction of its own interval.
    static V arctangent(V x) {
        using namespace arctangent_constants;
        const V a = L::abs(x);
        M mask[4];
        for (std::size_t k = 0; k < 4; ++k) mask[k] = L::greaterEqual(a, L::set1(kReductionFrom[k]));
        const V two = L::set1(2.0);
        const V oneAndHalf = L::set1(1.5);
        V numerator = L::sub(L::mul(two, a), one());  // around 0.5: (2a - 1) / (2 + a)
        V denominator = L::add(two, a);
        numerator = blend(mask[1], L::sub(a, one()), numerator);  // around 1: (a - 1) / (a + 1)
        denominator = blend(mask[1], L::add(a, one()), denominator);
        numerator = blend(mask[2], L::sub(a, oneAndHalf), numerator);  // around 1.5: (a - 1.5) / (1 + 1.5a)
        denominator = blend(mask[2], L::add(one(), L::mul(oneAndHalf, a)), denominator);
        numerator = blend(mask[3], L::set1(-1.0), numerator);  // around infinity: -1 / a
        denominator = blend(mask[3], a, denominator);
        V high = L::set1(kAtanHigh[0]);
        V low = L::set1(kAtanLow[0]);
        for (std::size_t k = 1; k < 4; ++k) {
            high = blend(mask[k], L::set1(kAtanHigh[k]), high);
            low = blend(mask[k], L::set1(kAtanLow[k]), low);
        }
        const V t = blend(mask[0], L::div(numerator, denominator), a);
        const V tail = L::mul(t, seriesTail(t));
        const V reduced = L::sub(high, L::sub(L::sub(tail, low), t));
        V result = blend(mask[0], reduced, L::sub(t, tail));
        result = blend(L::greaterEqual(a, L::set1(kHuge)), L::set1(kAtanHigh[3]), result);
        result = L::withSignOf(result, x);
        // NaN, zeros, subnormals and tiny values come back unchanged.
        return blend(lessOrNaN(a, L::set1(kTiny)), x, result);
    }

    // The arctangent of each of `count` values, in place, a vector at a
    // time; the last vector is filled up with copies of the last value. For
    // the tests that hold every lane width to the scalar arctangent.
    static void arctangents(double* values, std::size_t count) {
        alignas(64) double lanes[L::kLanes];
        for (std::size_t i = 0; i < count; i += L::kLanes) {
            for (std::size_t k = 0; k < L::kLanes; ++k) lanes[k] = values[i + k < count ? i + k : count - 1];
            L::store(lanes, arctangent(L::load(lanes)));
            for (std::size_t k = 0; k < L::kLanes && i + k < count; ++k) values[i + k] = lanes[k];
        }
    }

    // radians -> degrees as single, turned into [0, 360) when negative.
    static V angleInDegrees(V radians) {
        const V degrees = L::roundToSingle(L::mul(radians, L::set1(kDegreesPerRadian)));
        const V turned = L::roundToSingle(L::add(degrees, L::set1(kFullTurn)));
        return blend(lessOrNaN(degrees, L::set1(0.0)), turned, degrees);
    }

    static M withinWindow(V angle, double low, double high) {
        return L::maskAnd(lessOrNaN(L::set1(low), angle), L::greaterThan(L::set1(high), angle));
    }

    // 1 - (whole degrees off the axis - inner half-angle) / width, as single.
    static V angularFalloff(V angle, const PreparedLight& l, double axis) {
        const V offAxis = L::truncatedMagnitude(L::sub(angle, L::set1(axis)));
        return L::roundToSingle(L::sub(one(), L::div(L::sub(offAxis, L::set1(l.inner)), L::set1(l.angleWidth))));
    }

    // The product of the distance and angle factors below 1.
    static V coneFalloff(const PreparedLight& l, V dist, V h, V v) {
        const V byDistance =
            L::roundToSingle(L::sub(one(), L::div(L::sub(dist, L::set1(l.rangeIn)), L::set1(l.rangeWidth))));
        const V horizontally = angularFalloff(h, l, l.yaw);
        const V vertically = angularFalloff(v, l, l.pitch);
        V f = blend(lessOrNaN(byDistance, one()), byDistance, one());
        f = blend(lessOrNaN(horizontally, one()), L::mul(f, horizontally), f);
        return blend(lessOrNaN(vertically, one()), L::mul(f, vertically), f);
    }

    // The tests in the order that skips the arctangents of lanes that no
    // test can pass.
    static void cone(StaticBlock& b, const PreparedLight& l) {
        for (std::size_t i = 0; i < lanesOf(b); i += L::kLanes) {
            const Offset o = offset(b, i, l);
            const V dist = L::roundToSingle(L::sqrt(squaredDistance(o)));
            const M inRangeIn = lessOrNaN(dist, L::set1(l.rangeIn));
            const M inRangeOut = lessOrNaN(dist, L::set1(l.rangeOut));
            if (!L::any(L::maskOr(inRangeIn, inRangeOut))) continue;

            const V h = angleInDegrees(arctangent(L::div(o.dz, o.dx)));
            const M besideIn = L::maskAnd(inRangeIn, withinWindow(h, l.yawLow[0], l.yawHigh[0]));
            const M besideOut = L::maskAnd(inRangeOut, withinWindow(h, l.yawLow[1], l.yawHigh[1]));
            if (!L::any(L::maskOr(besideIn, besideOut))) continue;

            const V horizontal = L::sqrt(L::add(L::mul(o.dz, o.dz), L::mul(o.dx, o.dx)));
            const V v = angleInDegrees(arctangent(L::div(o.dy, horizontal)));
            const M full = L::maskAnd(besideIn, withinWindow(v, l.pitchLow[0], l.pitchHigh[0]));
            const M scaled = L::maskAndNot(full, L::maskAnd(besideOut, withinWindow(v, l.pitchLow[1], l.pitchHigh[1])));
            const M apply = L::maskOr(full, scaled);
            if (!L::any(apply)) continue;
            addLight(b, i, l, blend(full, one(), coneFalloff(l, dist, h, v)), apply);
        }
    }

    static void lightBlock(StaticBlock& b, const PreparedLight* lights, std::size_t lightCount) {
        for (std::size_t k = 0; k < lightCount; ++k) {
            const PreparedLight& l = lights[k];
            switch (l.kind) {
                case KernelLightKind::Radial: radial(b, l); break;
                case KernelLightKind::Cone: cone(b, l); break;
                case KernelLightKind::Uniform: uniform(b, l); break;
            }
        }
        packColours(b);
    }

    // Each static's 15-bit colour from its sums: a channel below 0 or NaN counts as
    // 0 and one above the ceiling as the ceiling; it is scaled to 5 bits in
    // double and truncated. The channels are put together in double, where
    // 15-bit integers are exact.
    static void packColours(StaticBlock& b) {
        const V zero = L::set1(0.0);
        const V ceiling = L::set1(kChannelCeiling);
        const V scale = L::set1(kChannelTo5Bits);
        const V shift = L::set1(static_cast<double>(1u << colour15::kChannelBits));
        for (std::size_t i = 0; i < lanesOf(b); i += L::kLanes) {
            V colour = zero;
            for (std::size_t c = 3; c-- > 0;) {  // channel 2 ends in the high bits
                V sum = L::roundToSingle(L::load(b.sum[c] + i));
                sum = blend(lessOrNaN(sum, zero), zero, sum);
                sum = blend(L::greaterThan(sum, ceiling), ceiling, sum);
                colour = L::add(L::mul(colour, shift), L::truncatedMagnitude(L::mul(sum, scale)));
            }
            L::store(b.colour + i, colour);
        }
    }
};

}  // namespace
}  // namespace vesmarel::lighting_kernels
