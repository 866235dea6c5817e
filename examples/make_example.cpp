// Writes the example project: make_example PATH
#include <cstdio>

#include "builder/project_builder.h"
#include "examples/example_project.h"

int main(int argc, char** argv) {
    // Needs exactly one argument, the output path; otherwise prints usage and exits with status 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example PATH\n");
        return 1;
    }
    vesmarel::build::writeFile(argv[1], vesmarel::examples::exampleProject());
    return 0;
}
