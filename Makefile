# Thin wrapper around CMake/Ninja. `make run` and `make test` do all the set-up.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test unit e2e bench bench-startup fuzz-smoke format format-check package clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja:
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

fuzz-smoke: deps
	JOBS=$(JOBS) bash scripts/fuzz-smoke $(FUZZ_BUILD) $(FUZZ_SECONDS)

format: configure
	cmake --build $(BUILD) --target format

format-check: configure
	cmake --build $(BUILD) --target format-check

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
