# A thin layer over the CMake presets (CMakePresets.json). Every build lives
# in build/<preset>/ and is built in parallel with Ninja (or CMake's Makefile
# generator where Ninja is not installed).
#
#   make run             build the engine alone (build/engine/korvane: CMake and a C++20 compiler
#                        are all it needs) and start the UCI loop on this terminal
#   make engine          build the engine alone, without tests or benchmarks (the engine preset)
#   make test            build release (with the tests: GoogleTest, Google Benchmark, python3) and run every test
#   make build           build release (engine, tests, micro-benchmarks)
#   make release         the release files of every platform in build/dist/ (see the end of this file)
#   make release-test    make release, then check every release file (scripts/release/check.sh)
#   make release-check   build the release again from its source archive in a fresh folder: the same SHA256SUMS?
#   make debug           build the debug preset
#   make sanitize-test   AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   make tsan-test       ThreadSanitizer build, the threaded tests (TSAN_TESTS)
#   make bench           build release and run the micro-benchmarks
#   make install PREFIX=/opt/korvane   install the engine (built alone), its manual page and korvane-gui
#   make package         build the Debian package (build/release/korvane_*.deb)
#   make package-test    build, install, check and remove the Debian package (root)
#   make format          rewrite the tracked sources with clang-format
#   make format-check    fail when a tracked source differs from .clang-format
#   make wasm            WebAssembly engine (emscripten) in build/wasm/, its site files in build/web/
#   make web             make wasm, then bundle the page into build/web/
#   make wasm-test       the wasm engine's node console build against native, byte for byte
#   make wasm-speed      bench and perft of the wasm engine against native, in one run
#   make serve-web       make web, then serve build/web/ on http://localhost:8080/ (PORT=n; PLAIN=1: no isolation headers)
#   make web-test        make web, then the page's tests (server, engine client, headless chromium)
#   make clean           remove build/
#
# Variables:
#   BUILD_ROOT=dir       put the preset build trees under dir/ instead of build/
#   CXX=clang++          compiler for a build tree (given explicitly: passed to CMake)
#   KORVANE_WERROR=ON    treat warnings as errors
#   CMAKE_FLAGS=...      extra arguments for the CMake configure step
#   CTEST_FLAGS=...      extra arguments for ctest (e.g. -R Uci)
#   TSAN_TESTS=regex     tests run by tsan-test (default: all)
#   JOBS=n               parallel test jobs (default: number of CPUs)

BUILD_ROOT ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest
CPACK ?= cpack
CLANG_FORMAT ?= clang-format
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
TSAN_TESTS ?=

CONFIGURE_FLAGS := $(CMAKE_FLAGS)
# The presets build with Ninja; where it is not installed, CMake's own
# Makefile generator stands in (a build tree keeps the generator it was
# made with).
ifeq ($(shell command -v ninja 2>/dev/null),)
CONFIGURE_FLAGS += -G "Unix Makefiles"
endif
ifneq ($(filter environment command line,$(origin CXX)),)
CONFIGURE_FLAGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif
ifdef KORVANE_WERROR
CONFIGURE_FLAGS += -DKORVANE_WERROR=$(KORVANE_WERROR)
endif

# $(call configure_build,preset): configure build tree $(BUILD_ROOT)/preset
# from the preset and build it.
define configure_build
	$(CMAKE) --preset $(1) -B $(BUILD_ROOT)/$(1) $(CONFIGURE_FLAGS)
	$(CMAKE) --build $(BUILD_ROOT)/$(1) --parallel $(JOBS)
endef

# $(call run_tests,preset[,regex]): ctest with output on failure; ctest ends
# with its summary line ("100% tests passed, 0 tests failed out of N").
define run_tests
$(CTEST) --test-dir $(BUILD_ROOT)/$(1) --output-on-failure -j $(JOBS) $(if $(2),-R '$(2)') $(CTEST_FLAGS)
endef

FORMAT_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' 2>/dev/null)

.PHONY: all build engine run test debug sanitize sanitize-test tsan tsan-test bench install package package-test \
	format format-check clean wasm web wasm-test wasm-speed

all: build

build:
	$(call configure_build,release)

engine:
	$(call configure_build,engine)

run: engine
	@echo "Korvane: UCI loop on this terminal (try: uci, position startpos moves e2e4, go depth 6, wait, quit)" >&2
	@$(BUILD_ROOT)/engine/korvane

test: build
	$(call run_tests,release)

debug:
	$(call configure_build,debug)

sanitize:
	$(call configure_build,sanitize)

# The sanitizers of g++ 12 and clang++ 14 cannot always map their shadow
# memory under the stronger address randomisation of newer kernels; setarch -R
# runs the tests (and the engine processes they start) without it.
SETARCH_R := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo "setarch $$(uname -m) -R")

sanitize-test: sanitize
	ASAN_OPTIONS="abort_on_error=0 detect_leaks=1 $(ASAN_OPTIONS)" UBSAN_OPTIONS="print_stacktrace=1 $(UBSAN_OPTIONS)" \
	$(SETARCH_R) $(call run_tests,sanitize)

tsan:
	$(call configure_build,tsan)

tsan-test: tsan
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	$(SETARCH_R) $(call run_tests,tsan,$(TSAN_TESTS))

bench: build
	$(BUILD_ROOT)/release/korvane_bench $(BENCH_FLAGS)

install: engine
	$(CMAKE) --install $(BUILD_ROOT)/engine --prefix $(PREFIX)

package: build
	cd $(BUILD_ROOT)/release && $(CPACK) -G DEB

package-test:
	BUILD_DIR=$(BUILD_ROOT)/package scripts/package_test.sh

format:
	$(CLANG_FORMAT) -i $(FORMAT_SOURCES)

# Fails (status 1) when a tracked source differs from .clang-format.
format-check:
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 || { echo "format-check: $(CLANG_FORMAT) not found" >&2; exit 1; }
	@files=""; \
	for f in $(FORMAT_SOURCES); do \
		if ! $(CLANG_FORMAT) "$$f" | cmp -s - "$$f"; then files="$$files $$f"; fi; \
	done; \
	if [ -n "$$files" ]; then \
		echo "format-check: these files differ from .clang-format (make format rewrites them):"; \
		for f in $$files; do echo "  $$f"; done; \
		exit 1; \
	fi; \
	echo "format-check: all sources match .clang-format"

clean:
	rm -rf $(BUILD_ROOT)

# 64-bit ARM Linux, cross-built (Debian's g++-aarch64-linux-gnu, the aarch64
# preset and cmake/toolchains/aarch64-linux-gnu.cmake) into build/aarch64/:
#   make arm64           static aarch64 engine, the tests, and the arm64 Debian
#                        package build/aarch64/korvane_*_arm64.deb
#   make arm64-test      the same, then the tests under qemu-aarch64 (qemu-user)
# CXX does not apply here (the toolchain file names the cross compiler).
ARM64_CONFIGURE_FLAGS := $(CMAKE_FLAGS)
ifeq ($(shell command -v ninja 2>/dev/null),)
ARM64_CONFIGURE_FLAGS += -G "Unix Makefiles"
endif
ifdef KORVANE_WERROR
ARM64_CONFIGURE_FLAGS += -DKORVANE_WERROR=$(KORVANE_WERROR)
endif

.PHONY: arm64 arm64-test

arm64:
	$(CMAKE) --preset aarch64 -B $(BUILD_ROOT)/aarch64 $(ARM64_CONFIGURE_FLAGS)
	$(CMAKE) --build $(BUILD_ROOT)/aarch64 --parallel $(JOBS)
	cd $(BUILD_ROOT)/aarch64 && $(CPACK) -G DEB

arm64-test: arm64
	$(call run_tests,aarch64)

# The WebAssembly engine, built with emscripten's CMake toolchain file in
# $(BUILD_ROOT)/wasm/. Only the files the site serves are copied to
# $(BUILD_ROOT)/web/: the module, its wasm and pthread worker scripts, the
# engine's Web Worker and the node console wrapper.
EM_CONFIG ?= em-config
EMSCRIPTEN_ROOT ?= $(shell $(EM_CONFIG) EMSCRIPTEN_ROOT 2>/dev/null)
WASM_CONFIGURE_FLAGS := $(filter-out -DCMAKE_CXX_COMPILER=%,$(CONFIGURE_FLAGS))
WEB_ENGINE_FILES = $(BUILD_ROOT)/wasm/korvane.js $(BUILD_ROOT)/wasm/korvane.wasm $(BUILD_ROOT)/wasm/korvane.worker.js \
	web/engine/engine-worker.js web/engine/korvane-cli.mjs

wasm:
	@test -n "$(EMSCRIPTEN_ROOT)" || { echo "make wasm: emscripten not found (apt-get install emscripten)" >&2; exit 1; }
	EMSCRIPTEN_ROOT=$(EMSCRIPTEN_ROOT) $(CMAKE) --preset wasm -B $(BUILD_ROOT)/wasm $(WASM_CONFIGURE_FLAGS)
	$(CMAKE) --build $(BUILD_ROOT)/wasm --parallel $(JOBS)
	mkdir -p $(BUILD_ROOT)/web
	cp $(WEB_ENGINE_FILES) $(BUILD_ROOT)/web/

# The page is bundled by web/build.mjs with its npm packages, installed from
# web/package-lock.json (npm ci --prefix web) when they are missing or older
# than the lock file (npm writes node_modules/.package-lock.json last, so a
# failed install is tried again). Each step stops the target with its message
# when it fails.
web: wasm
	@if [ ! -f web/build.mjs ]; then \
		echo "make web: no page yet (web/build.mjs); build/web/ holds the engine only"; \
		exit 0; \
	fi; \
	if [ ! web/node_modules/.package-lock.json -nt web/package-lock.json ]; then \
		command -v npm >/dev/null 2>&1 || { echo "make web: npm not found (apt-get install npm)" >&2; exit 1; }; \
		npm ci --prefix web --no-audit --no-fund --loglevel=error || \
			{ echo "make web: npm ci --prefix web failed (it needs the npm registry or its cache); see above" >&2; exit 1; }; \
	fi; \
	node web/build.mjs || { echo "make web: node web/build.mjs failed; see above" >&2; exit 1; }

wasm-test:
	scripts/ci/wasm.sh

wasm-speed: build wasm
	scripts/wasm_speed.sh $(WASM_SPEED_ROUNDS)

# The page's local server: build/web/ on http://localhost:$(PORT)/ with the
# headers that make it cross-origin isolated; PLAIN=1 sends none, as a plain
# static host would (the page's service worker then adds them after one reload).
PORT ?= 8080
PLAIN ?=
.PHONY: serve-web web-test
serve-web: web
	PORT=$(PORT) PLAIN=$(PLAIN) node web/server.mjs $(BUILD_ROOT)/web

web-test: web
	KORVANE_WEB_REAL_ENGINE=1 node --test web/test/*.test.mjs

# Windows x86-64: korvane.exe cross-built with MinGW-w64 (the windows preset,
# cmake/toolchains/mingw-w64-x86_64.cmake; needs the Debian package
# g++-mingw-w64-x86-64-posix), and its release archive.
#   make windows           build/windows/korvane.exe
#   make windows-package   build/windows/korvane-<version>-windows-x86_64.zip
#   make windows-test      both, then the comparison with the Linux build under wine (scripts/ci/windows.sh)
# The compiler comes from the toolchain file, so CXX is not passed on.
WINDOWS_CONFIGURE_FLAGS := $(filter-out -DCMAKE_CXX_COMPILER=%,$(CONFIGURE_FLAGS))

.PHONY: windows windows-package windows-test

windows:
	$(CMAKE) --preset windows -B $(BUILD_ROOT)/windows $(WINDOWS_CONFIGURE_FLAGS)
	$(CMAKE) --build $(BUILD_ROOT)/windows --parallel $(JOBS)

windows-package: windows
	$(CMAKE) --build $(BUILD_ROOT)/windows --target windows_zip

windows-test:
	BUILD_ROOT=$(BUILD_ROOT) bash scripts/ci/windows.sh

# The release files of every platform in $(BUILD_ROOT)/dist/, for the version
# of the project() line of CMakeLists.txt, with SHA256SUMS: the Linux x86-64
# and aarch64 static engines as tarballs and Debian packages, the Windows
# archive, the web page's static site and the source archive of them all
# (scripts/release/build.sh). The same sources give the same bytes. The
# platform builds above are reused. All three targets also work in an
# unpacked source archive, which has no git history (scripts/release/source.sh).
#   make release         build/dist/
#   make release-test    make release, then every file unpacked or extracted into a scratch folder,
#                        its engine against build/release/korvane (qemu, wine, chromium; scripts/release/check.sh)
#   make release-check   make release, then the same from the source archive unpacked in another folder,
#                        and the two SHA256SUMS compared (scripts/release/reproduce.sh)
.PHONY: release release-test release-check

release:
	BUILD_ROOT=$(BUILD_ROOT) JOBS=$(JOBS) bash scripts/release/build.sh

release-test: build release
	BUILD_ROOT=$(BUILD_ROOT) bash scripts/release/check.sh

release-check: release
	BUILD_ROOT=$(BUILD_ROOT) JOBS=$(JOBS) bash scripts/release/reproduce.sh
