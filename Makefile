# brisven-engine: `make run` and `make test` set everything up on a fresh Debian machine.
BUILD      ?= build/release
ASAN_BUILD ?= build/asan
JOBS       ?= $(shell nproc)
PYTHON     ?= /usr/bin/python3
BIN         = $(BUILD)/engine/cmd/brisven-engine/brisven-engine

.PHONY: all deps build build-asan run test unit-test asan-test blackbox-test bench fuzz format clean

all: build

deps:
	bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRISVEN_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	ninja -C $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	ninja -C $(ASAN_BUILD) -j $(JOBS)

run: build
	bash scripts/run-sample $(BIN)

unit-test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

asan-test: build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

blackbox-test: build
	BRISVEN_BIN=$(abspath $(BIN)) $(PYTHON) -m pytest -q tests

test: unit-test asan-test blackbox-test

bench: deps
	bash bench/run

fuzz: deps
	bash fuzz/run $(FUZZ_SECONDS)

format:
	find engine bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
