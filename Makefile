# SPDX-License-Identifier: GPL-3.0-or-later
# Thin wrapper around CMake/Ninja. `make run` and `make test` do all the set-up.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CMAKE_FLAGS ?=

.PHONY: all deps configure build run test unit e2e bench bench-startup sanitize fuzz-smoke format format-check package clean FORCE

all: build

deps:
	@bash scripts/install-deps

# The flags of the last configure, kept in the build folder: a change re-runs cmake.
export CMAKE_FLAGS
$(BUILD)/cmake-flags.stamp: FORCE
	@mkdir -p $(BUILD)
	@printf '%s\n' "$$CMAKE_FLAGS" | cmp -s - $@ || printf '%s\n' "$$CMAKE_FLAGS" >$@

$(BUILD)/build.ninja: $(BUILD)/cmake-flags.stamp
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-tackly $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

bench: build
	@bash scripts/run-benchmarks $(BUILD)

bench-startup: build
	@bash bench/startup.sh $(BUILD) $(BENCH_ARGS)

# One clang build under ASan and UBSan (preset "sanitize") for the fuzz targets and the
# unit tests.
$(FUZZ_BUILD)/build.ninja:
	cmake --preset sanitize -B $(FUZZ_BUILD) $(FUZZ_CMAKE_FLAGS)

sanitize: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

fuzz-smoke: deps $(FUZZ_BUILD)/build.ninja
	JOBS=$(JOBS) bash scripts/fuzz-smoke $(FUZZ_BUILD) $(FUZZ_SECONDS)

format: configure
	cmake --build $(BUILD) --target format

format-check: configure
	cmake --build $(BUILD) --target format-check

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
