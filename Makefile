# Entry points: `make test` runs every test, `make run` starts the program on
# the example project. Both install what is missing first.

PRESETS := native asan win32
JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

.PHONY: all deps build test run format format-check example $(addprefix build-,$(PRESETS)) $(addprefix test-,$(PRESETS))

all: build

deps:
	@scripts/install-deps

build-%: deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build: $(addprefix build-,$(PRESETS))

test-%: build-%
	ctest --preset $* -j $(JOBS)

test: deps format-check
	$(MAKE) --no-print-directory $(addprefix test-,$(PRESETS))

format:
	clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES) || { echo "make format-check: run 'make format'"; exit 1; }

# Rewrites examples/example.prj from its generator.
example: build-native
	build/native/examples/make_example examples/example.prj
