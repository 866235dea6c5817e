// Static lighting: the 15-bit colour of every static of a room, from the
// room's ambient colour and its lights.
//
// All arithmetic is IEEE double, each operation rounded by itself; the
// values held as float are rounded to single precision at exactly the points
// where they are computed, and the colours depend on it. The rules one
// static at a time, which every kernel is tested against, are in
// tests/lighting/reference_rules.h.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lighting/static_block.h"
#include "project/format/project_format.h"

namespace vesmarel {

// Recolours every static of the room. Empty slots and rooms without statics
// are left alone.
void lightStaticItems(Room& room);

// The number of statics that lightStaticItems recolours: 0 for an empty slot.
std::size_t litStaticCount(const Room& room);

// A room's ambient colour and lights worked out once, so that its statics can
// be lit in pieces, on several threads at once: a static's colour depends
// only on its own position and on what is prepared here. The room's ambient
// colour and lights must not change while it is in use.
class PreparedRoom {
public:
    explicit PreparedRoom(const Room& room);
    // Recolours statics [from, to) of the room it was prepared from, to <=
    // litStaticCount(room). Pieces that do not overlap may run at once.
    // `staticsDone` (if given) grows after each block of the kernels, so that
    // a progress display moves within a long piece.
    void lightStatics(Room& room, std::size_t from, std::size_t to,
                      std::atomic<std::uint64_t>* staticsDone = nullptr) const;

private:
    std::array<double, 3> ambient_;
    std::vector<lighting_kernels::PreparedLight> lights_;
};

// The instruction sets that the lighting can compute with; each gives the
// same bits. Portable is plain C++, one static at a time, and every
// processor has it; the others are x86's. The widest that the processor has
// (the last that availableLightingInstructions lists) is used unless a test
// or a benchmark picks another.
enum class LightingInstructions { Portable, Sse2, Avx, Avx512 };
std::vector<LightingInstructions> availableLightingInstructions();
// Off x86, every set gives the portable kernel.
void useLightingInstructions(LightingInstructions instructions);
// "portable", "sse2", "avx" or "avx512".
const char* lightingInstructionsName(LightingInstructions instructions);
// The block kernel of an instruction set: the lights added to a block's sums,
// then its colours.
using BlockKernel = void (*)(lighting_kernels::StaticBlock&, const lighting_kernels::PreparedLight*, std::size_t);
BlockKernel blockKernelFor(LightingInstructions instructions);
// The arctangent that an instruction set's cone kernel uses, applied to each
// of `count` values in place: for the tests that hold every lane width to
// the scalar arctangent.
using LaneArctangents = void (*)(double* values, std::size_t count);
LaneArctangents laneArctangentsFor(LightingInstructions instructions);

}  // namespace vesmarel
