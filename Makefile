# Two commands for a fresh machine: `make run` and `make test`.
# Both install what is missing (scripts/setup.sh), configure and build.
BUILD     ?= build
SAN_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
ARM_BUILD ?= build-arm64
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX    ?= /usr/local
# clang 19 builds everything (g++ 12 miscompiles coroutines; see cmake/TomevaModule.cmake).
# CC=... CXX=... on the command line or in the environment choose another compiler.
ifeq ($(origin CC),default)
CC := clang-19
endif
ifeq ($(origin CXX),default)
CXX := clang++-19
endif
COMPILERS := -DCMAKE_C_COMPILER=$(CC) -DCMAKE_CXX_COMPILER=$(CXX)
# Turns sanitizer reports' addresses into file and line.
SYMBOLIZER ?= /usr/lib/llvm-19/bin/llvm-symbolizer

.PHONY: all setup setup-arm64 configure build build-run run test test-arm64 install install-strip sanitize tsan bench fuzz-smoke clean

all: build

setup:
	@bash scripts/setup.sh

# Configures when the folder is new or was configured with other compilers or flags (a build
# folder made earlier with g++ is configured afresh with clang).
configure: setup
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(BUILD)/.configured-with 2>/dev/null)" != "$(COMPILERS) $(CMAKE_FLAGS)" ]; then \
	  rm -rf $(BUILD)/CMakeCache.txt $(BUILD)/CMakeFiles; \
	  echo cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(COMPILERS) $(CMAKE_FLAGS); \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(COMPILERS) $(CMAKE_FLAGS) && \
	  echo "$(COMPILERS) $(CMAKE_FLAGS)" > $(BUILD)/.configured-with; \
	fi

build: setup configure
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` runs, and nothing more: the tests and benchmarks are built by `make test`.
RUN_TARGETS = tomeva-player tomeva-content csv2json sample_content

build-run: setup configure
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

run: build-run
	$(BUILD)/apps/tomeva-player/tomeva-player

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# libtomeva, its headers, the programs and the CMake and pkg-config packages, under PREFIX.
install: build-run
	cmake --install $(BUILD) --prefix $(PREFIX)

# The same, with the installed programs and library stripped of their debug information.
install-strip: build-run
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, plus the fuzz targets (clang).
sanitize: setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEVA_SANITIZE=ON $(COMPILERS) $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_SYMBOLIZER_PATH=$(SYMBOLIZER) UBSAN_OPTIONS="external_symbolizer_path=$(SYMBOLIZER)" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The tests of the parts that run threads (content, audio, the JVM bridge, the loggers) under
# ThreadSanitizer; only those test programs are built. A race fails its test.
tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEVA_SANITIZE_THREAD=ON $(COMPILERS) $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target threaded_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 \
	  suppressions=$(CURDIR)/tests/support/tsan.supp external_symbolizer_path=$(SYMBOLIZER) $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The aarch64 build (the CPU of phones), cross-compiled with cmake/toolchains/aarch64-linux-gnu.cmake
# and its tests run under qemu's user-mode emulator; no benchmarks (timings under an emulator say
# nothing about a phone). What only this needs is installed by scripts/setup-arm64.sh. The tests
# that play an x86_64 and an aarch64 device against one server use the host build in $(BUILD)
# when it is there (`make test` first).
setup-arm64:
	@bash scripts/setup-arm64.sh

test-arm64: setup setup-arm64
	cmake -S . -B $(ARM_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
	  $(COMPILERS) -DTOMEVA_BENCH=OFF -DTOMEVA_HOST_BUILD_DIR=$(abspath $(BUILD)) $(CMAKE_FLAGS)
	cmake --build $(ARM_BUILD) -j $(JOBS)
	cd $(ARM_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(ARM_BUILD)
