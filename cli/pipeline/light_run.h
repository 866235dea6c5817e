// light's lighting of one project: the chosen rooms lit, with a report of
// what it changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"
#include "project/format/project_format.h"

namespace vesmarel::cli {

class ProgressLine;

// A static whose colour the lighting changed.
struct StaticColourChange {
    std::uint32_t index = 0;  // in its room's statics
    std::uint16_t before = 0;
    std::uint16_t after = 0;

    friend bool operator==(const StaticColourChange&, const StaticColourChange&) = default;
};

// An outside room that received the outside light of an earlier room: its
// ambient colour and its first uniform light (object `object`), before and
// after.
struct ReceivedLight {
    std::int32_t source = 0;
    std::size_t object = 0;
    std::array<std::uint8_t, 4> ambientBefore{}, ambientAfter{};
    LightPart lightBefore, lightAfter;
};

struct RoomChanges {
    std::int32_t index = 0;
    std::string name;            // Windows-1252 bytes; empty for an empty slot
    bool skipped = false;        // an empty slot: lighting leaves it as it is
    bool outsideSource = false;  // its light went to the later outside rooms
    std::uint64_t staticsLit = 0;
    std::vector<StaticColourChange> changed;  // statics whose colour differs afterwards
    std::optional<ReceivedLight> received;
};

struct LightReport {
    std::vector<RoomChanges> rooms;
    std::optional<std::int32_t> outsideSource;

    std::uint64_t roomsLit() const;
    std::uint64_t roomsSkipped() const;
    std::uint64_t staticsLit() const;
    std::uint64_t staticsChanged() const;
    std::uint64_t outsideRoomsReceived() const;
};

// A room as the report needs it from before it is lit: its statics'
// colours, and the light it shares should it be an outside room.
struct RoomBefore {
    std::vector<std::uint16_t> colours;
    std::optional<ReceivedLight> shared;
};

// The rooms `rooms` (in ascending order) lit as lightRoom over each in turn
// would light them, with an outside light of this project's own, never one
// from an earlier project of the run, and what that changed. `progress` (if
// given) follows the lighting, and `line` (if given) is told the rooms.
// Memory that runs out on any of the lighting's threads is thrown here.
LightReport lightAndReport(Project& project, const std::vector<std::int32_t>& rooms, LightingOptions options,
                           LightingProgress* progress = nullptr, ProgressLine* line = nullptr);

}  // namespace vesmarel::cli
