# Entry points: `make test` runs every test, `make run` starts the program on
# the example project. Each installs what it needs that is missing first, and
# no more: `make build-native` and `make run` without a display only what the
# command-line tool needs.

PRESETS := native asan win32 arm64 wasm
# What `make test` runs, in this order; scripts/run-tests keeps each suite's
# output in build/test-logs/.
TEST_SUITES := format-check $(PRESETS) fuzz
# The version, from the project() line of CMakeLists.txt.
VERSION := $(shell sed -n 's/^project.Vesmarel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
JOBS ?= $(shell nproc)
SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

FUZZERS := decode_fuzzer light_fuzzer
# Seconds that `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 300

.PHONY: all deps build test run dist format format-check example fuzz bench web $(addprefix build-,$(PRESETS) fuzz) \
	$(addprefix test-,$(PRESETS) fuzz)

all: build

# What each entry point installs (the sets of scripts/install-deps): the
# native tool alone, the Windows dialog (with MinGW-w64 and Wine), or
# everything that the tests use.
.PHONY: deps-tool deps-dialog
deps:
	@scripts/install-deps all
deps-tool:
	@scripts/install-deps tool
deps-dialog:
	@scripts/install-deps dialog

# The set that each preset's build needs.
native_deps := tool
asan_deps := tool
win32_deps := dialog
arm64_deps := arm64
wasm_deps := wasm
fuzz_deps := fuzz

# Static pattern rules: make searches no implicit rule for phony targets.
$(addprefix build-,$(PRESETS) fuzz): build-%:
	@scripts/install-deps $($*_deps)
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

build: $(addprefix build-,$(PRESETS))

# One suite with ctest's whole output, e.g. `make test-native`: its tests
# use more than its build (Chromium, strace, Xvfb...).
$(addprefix test-,$(PRESETS) fuzz): test-%: deps build-%
	ctest --preset $* -j $(JOBS)

# Every suite: a line per suite, the failures, and one overall line.
test: deps
	@JOBS=$(JOBS) scripts/run-tests $(TEST_SUITES)

# Runs each fuzz target for FUZZ_SECONDS, one after the other.
fuzz: build-fuzz
	@for f in $(FUZZERS); do scripts/run-fuzz build/fuzz $$f $(FUZZ_SECONDS) || exit 1; done

# The browser page: build/wasm/web/index.html, one file that holds all it
# needs and makes no request, opened from a folder or any static host.
PAGE := build/wasm/web/index.html
web:
	@scripts/install-deps wasm
	cmake --preset wasm >/dev/null
	cmake --build --preset wasm -j $(JOBS) --target web_page
	@echo "make web: open $(PAGE) in a browser"

# Starts vesmarel.exe under Wine in examples/. Without a display the dialog
# cannot be shown: it says so and runs the command-line tool instead.
run:
	@if [ -n "$$DISPLAY" ]; then \
	  $(MAKE) --no-print-directory run-dialog; \
	else \
	  echo "make run: DISPLAY is not set, so vesmarel.exe cannot show its dialog;" \
	    "running vesmarel-cli on the example project instead."; \
	  $(MAKE) --no-print-directory run-cli; \
	  echo "make run: the browser page is $(PAGE) (make web builds it): copy it to a" \
	    "computer with a browser and open it there, or serve its folder with" \
	    "'python3 -m http.server -d build/wasm/web' and open port 8000 through an SSH tunnel"; \
	fi

.PHONY: run-dialog
run-dialog: deps-dialog
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS) --target vesmarel
	cd examples && $(CURDIR)/scripts/wine-run $(CURDIR)/build/win32/run-prefix $(CURDIR)/build/win32/ui/vesmarel.exe

# The Windows zip for users: both programs, README.txt, LICENSE.txt, the
# example project and the browser page (web/index.html) in one folder; the
# same commit gives the same bytes.
.PHONY: package
dist: deps web
	cmake --preset win32 >/dev/null
	VESMAREL_WEB_PAGE=$(CURDIR)/$(PAGE) cmake --build --preset win32 -j $(JOBS) --target windows_zip
	mkdir -p dist
	cp build/win32/vesmarel-$(VERSION)-win32.zip dist/

# The Debian package of vesmarel-cli, made by CPack, with the browser page in
# /usr/share/vesmarel/web/.
package: deps web
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target installed_files
	VESMAREL_WEB_PAGE=$(CURDIR)/$(PAGE) cpack -G DEB --config build/native/CPackConfig.cmake -B build/native/cpack
	mkdir -p dist
	cp build/native/cpack/vesmarel-cli_$(VERSION)_$$(dpkg --print-architecture).deb dist/

format:
	clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES) || { echo "make format-check: run 'make format'"; exit 1; }

# Rewrites examples/example.prj from its generator.
example: build-native
	build/native/examples/make_example examples/example.prj

# The command-line tool on the example project: list it, light it into
# build/native/run/ with a report of what changed, check the result, compare
# it with the original and draw the Gallery before and after. Builds only the
# tool.
CLI := build/native/cli/vesmarel-cli
RUN_DIR := build/native/run
.PHONY: run-cli
run-cli: deps-tool
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target vesmarel-cli
	@mkdir -p $(RUN_DIR)
	$(CLI) list examples/example.prj
	$(CLI) light examples/example.prj -o $(RUN_DIR)/example-lit.prj --update-outside --changes > $(RUN_DIR)/changes.txt
	$(CLI) check $(RUN_DIR)/example-lit.prj
	$(CLI) diff examples/example.prj $(RUN_DIR)/example-lit.prj > $(RUN_DIR)/diff.txt || [ $$? -eq 1 ]
	$(CLI) render examples/example.prj --room 3 -o $(RUN_DIR)/gallery-before.svg
	$(CLI) render $(RUN_DIR)/example-lit.prj --room 3 -o $(RUN_DIR)/gallery-after.svg
	$(CLI) report examples/example.prj $(RUN_DIR)/example-lit.prj -o $(RUN_DIR)/report.html
	@echo "make run-cli: open $(RUN_DIR)/report.html in a browser to see each room before and after"

# Builds the native preset and runs the benchmarks: decoding, encoding and
# lighting a large project, relighting it against copying it, then the sizes
# of the pictures of big projects and the time a browser takes to open them.
bench: deps build-native
	build/native/bench/vesmarel_bench
	build/native/bench/vesmarel_bench_lighting
	build/native/bench/vesmarel_bench_listing
	bench/run
	bench/pictures

# The browser page: the heavy room lit in headless Chromium against one native
# thread, the 250-room project opened, lit and shown, and the core's size.
.PHONY: bench-web
bench-web: deps web
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS) --target make_big_project vesmarel_bench_lighting
	node bench/page_bench.js build/wasm build/native
