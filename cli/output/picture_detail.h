// How much of a room a picture can show at its scale and stay readable: each
// static as a mark of its own, with its number where that fits, or, where
// statics lie too close for marks, squares of the plan in their statics' mean
// colour; each light with its reach, or, where there are too many, a dot.
// Depends on the room and what changed only, so that any page drawing rooms
// decides alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/pipeline/light_run.h"
#include "project/format/project_format.h"

namespace vesmarel::cli {

// Marks are at most this many pixels wide, and at least this many; closer
// statics are drawn as cells.
inline constexpr double kLargestMarkPixels = 24;
inline constexpr double kSmallestMarkPixels = 8;
// Cells are at least this many pixels wide.
inline constexpr double kSmallestCellPixels = 5;
// More radial and cone lights than this are drawn as dots, without their reach.
inline constexpr std::size_t kMostLightsDrawnWhole = 48;

// The statics at one place, drawn as one mark.
struct StaticMark {
    std::int16_t x = 0, z = 0;
    std::vector<std::uint32_t> statics;  // their indices, ascending
    std::uint32_t rgb = 0;               // their mean colour, 0xRRGGBB
    bool labelled = false;               // its number, or its count, fits beside it
};

// The statics within one square of the plan, drawn as one cell.
struct StaticCell {
    std::int32_t column = 0, row = 0;  // the cell's corner is (column, row) times the cell's side
    std::uint32_t count = 0;
    std::uint32_t changed = 0;  // of them, statics that changed colour
    std::uint32_t rgb = 0;      // their mean colour, 0xRRGGBB
};

struct StaticsDetail {
    // Marks of this many pixels, or 0: cells.
    double markPixels = 0;
    std::vector<StaticMark> marks;  // by place, z then x
    // The side of a cell in static units.
    std::int32_t cellUnits = 0;
    std::vector<StaticCell> cells;  // by row, then column
};

// Labels are set in this size (the pictures' style sheet says so too), with a
// dark rim this wide around each character.
inline constexpr double kLabelFontPixels = 10;
inline constexpr double kLabelRimPixels = 1.5;

// Where a label is put beside a mark of `markPixels` centred at the origin,
// and its size, for a label of `characters` characters: its text starts a
// rim in from the left and stands on the bottom a rim up.
struct LabelBox {
    double left, top, width, height;
};
LabelBox labelBox(double markPixels, std::size_t characters);

// The statics of `room` on a plan of `pixelsPerUnit` pixels per static unit.
// `changed`: the statics that changed colour (static i when changed[i]), of
// which the marks are labelled where there is room and the cells keep count;
// null: nothing is known to have changed, and every mark is labelled where
// there is room.
StaticsDetail staticsDetail(const Room& room, double pixelsPerUnit, const std::vector<bool>* changed);

// The label of a mark: its static's index, or "×N" for N statics at one place.
std::string markLabel(const StaticMark& mark);

// Whether each radial and cone light is drawn with its reach, rather than as a dot.
bool drawsLightsWhole(const Room& room);

}  // namespace vesmarel::cli
