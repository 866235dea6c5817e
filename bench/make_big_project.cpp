// Writes a large project for benchmarks: make_big_project PATH [SEED [SHAPE]]
// SHAPE is "mixed" (the default: about 250 realistic rooms) or "heavy-room"
// (one room of 32767 statics under 32767 cone lights).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bench/big_project.h"
#include "tests/builder/project_builder.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: make_big_project PATH [SEED [mixed|heavy-room]]\n");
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
    const char* shape = argc == 4 ? argv[3] : "mixed";
    if (std::strcmp(shape, "mixed") != 0 && std::strcmp(shape, "heavy-room") != 0) {
        std::fprintf(stderr, "make_big_project: SHAPE must be mixed or heavy-room, not '%s'\n", shape);
        return 2;
    }
    try {
        const auto bytes = std::strcmp(shape, "heavy-room") == 0 ? vesmarel::bench::heavyConeRoom(seed)
                                                                 : vesmarel::bench::bigProject(seed);
        vesmarel::testing::writeFile(argv[1], bytes);
        std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_big_project: %s\n", e.what());
        return 1;
    }
    return 0;
}
