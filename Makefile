# Two commands for a fresh machine: `make run` and `make test`.
# Both install what is missing (scripts/setup.sh), configure and build.
BUILD     ?= build
SAN_BUILD ?= build-sanitize
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX    ?= /usr/local

.PHONY: all setup configure build build-run run test install install-strip sanitize bench fuzz-smoke clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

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

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang), plus the fuzz targets.
sanitize: setup
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMEVA_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
