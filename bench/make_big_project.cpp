// Writes a large, realistic project for benchmarks: make_big_project PATH [SEED]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/big_project.h"
#include "tests/builder/project_builder.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_big_project PATH [SEED]\n");
        return 2;
    }
    std::uint64_t seed = 1;
    if (argc == 3) {
        char* end = nullptr;
        seed = std::strtoull(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0') {
            std::fprintf(stderr, "make_big_project: SEED must be a whole number, not '%s'\n", argv[2]);
            return 2;
        }
    }
    try {
        const auto bytes = vesmarel::bench::bigProject(seed);
        vesmarel::testing::writeFile(argv[1], bytes);
        std::printf("%s: %zu bytes\n", argv[1], bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_big_project: %s\n", e.what());
        return 1;
    }
    return 0;
}
