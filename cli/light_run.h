// One OK of the dialog: the chosen rooms lit, with a report of
// what it changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lighting/light_rooms.h"
#include "project/loader.h"
#include "project/project_format.h"
#include "project/saver.h"

namespace vesmarel::cli {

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
    bool stopped = false;  // stopped through the progress: the project is partly lit, the rest is empty

    std::uint64_t roomsLit() const;
    std::uint64_t roomsSkipped() const;
    std::uint64_t staticsLit() const;
    std::uint64_t staticsChanged() const;
    std::uint64_t outsideRoomsReceived() const;
};

// Lights `rooms` (ascending, each within the project) as lightRoom for each
// in order with the two flags would, on every processor, as a fresh run does:
// with an outside light of its own, never one captured from an earlier
// project of this process. `progress` may follow and stop it.
LightReport lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                       LightingProgress* progress = nullptr);

// Saves the project: writes each room once the gate lets it through and
// returns whether the save succeeded.
using GatedSave = std::function<bool(const RoomGate& gate)>;

// Told once, on the thread that finished the lighting, when every room is
// lit and not stopped, while the save may still be writing: from then on
// the report is complete.
using WhenLit = std::function<void()>;

// The same, with the project saved by `save` on this thread while it is lit
// on others: the gate lets each room through as soon as it is lit, and
// gives up when the lighting is stopped. `saved` is what `save` returned.
void lightWhileSaving(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                      LightingProgress* progress, const GatedSave& save, LightReport& report, bool& saved,
                      const WhenLit& whenLit = {});

// What lightAsLoaded did.
struct LoadedLitSaved {
    int loaded = 0;  // loadProject's result
    LoadReport load;
    LightReport report;  // of the rooms lit, if the load succeeded
    bool saved = false;
    std::string saveError;
};

// Loads the project file `path`, lights every slot in use as lightRooms
// does, and saves the project to the file `output`, all at once: each room
// is lit as soon as it is decoded and written as soon as it is lit. Nothing
// is saved when the load fails or the lighting is stopped.
void lightAsLoaded(const std::string& path, const std::string& output, bool lightStatics, bool updateOutside,
                   LightingProgress& progress, LoadedLitSaved& result, const WhenLit& whenLit = {});

}  // namespace vesmarel::cli
