// Writes a large project for benchmarks: make_big_project PATH [SEED [SHAPE]]
// SHAPE is "mixed" (the default: about 250 realistic rooms), "grid-heavy",
// "static-heavy", "light-heavy" (10 to 15 MB mostly of grid blocks, statics,
// or statics and lights) or "heavy-room" (one room of 32767 statics under
// 32767 cone lights).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "bench/big_project.h"
#include "builder/project_builder.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr,
                     "usage: make_big_project PATH [SEED [mixed|grid-heavy|static-heavy|light-heavy|heavy-room]]\n");
        return 2;
    }
    std::uint64_t seed = 1;
    if (argc >= 3) {
        char* end = nullptr;
        seed = std::strtoull(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0') {
            std::fprintf(stderr, "make_big_project: SEED must be a whole number, not '%s'\n", argv[2]);
            return 2;
        }
    }
    using vesmarel::bench::ProjectShape;
    const std::string shape = argc == 4 ? argv[3] : "mixed";
    const std::map<std::string, ProjectShape> shapes = {{"mixed", ProjectShape::Mixed},
                                                        {"grid-heavy", ProjectShape::GridHeavy},
                                                        {"static-heavy", ProjectShape::StaticHeavy},
                                                        {"light-heavy", ProjectShape::LightHeavy}};
    if (shape != "heavy-room" && !shapes.contains(shape)) {
        std::fprintf(
            stderr,
            "make_big_project: SHAPE must be mixed, grid-heavy, static-heavy, light-heavy or heavy-room, not '%s'\n",
            shape.c_str());
        return 2;
    }
    try {
        const auto bytes = shape == "heavy-room" ? vesmarel::bench::heavyConeRoom(seed)
                                                 : vesmarel::bench::shapedProject(seed, shapes.at(shape));
        vesmarel::build::writeFile(argv[1], bytes);
        std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_big_project: %s\n", e.what());
        return 1;
    }
    return 0;
}
