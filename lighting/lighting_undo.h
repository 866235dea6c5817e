// Taking back a lighting run that was stopped part-way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "project/format/project_format.h"

namespace vesmarel {

// Keeps what lightRooms may change in the rooms it is given (each static's
// colour, the ambient colour and every object's light part) so that the
// rooms can be put back exactly as they were. The OutsideLight that the run
// is given is not part of it: whoever holds that keeps a copy of its own.
class LightingUndo {
public:
    LightingUndo(const Project& project, const std::vector<std::int32_t>& rooms);

    // Puts the rooms back as they were at construction. Their records must
    // not have been added or removed since.
    void restore(Project& project) const;

private:
    struct RoomBefore {
        std::size_t index;
        std::array<std::uint8_t, 4> ambient;
        std::vector<std::uint16_t> colours;
        std::vector<LightPart> lights;
    };
    std::vector<RoomBefore> rooms_;
};

}  // namespace vesmarel
