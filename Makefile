# brisven-engine: `make run` and `make test` set everything up on a fresh Debian machine.
BUILD      ?= build/release
ASAN_BUILD ?= build/asan
JOBS       ?= $(shell nproc)
PYTHON     ?= /usr/bin/python3
PREFIX     ?= /usr/local
# ccache, when installed, lets rebuilds and extra build folders reuse objects.
LAUNCHER    = $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
BIN         = $(BUILD)/engine/cmd/brisven-engine/brisven-engine
ASAN_BIN    = $(ASAN_BUILD)/engine/cmd/brisven-engine/brisven-engine
# A sanitizer report ends the process with this status, which no engine
# outcome uses, so every black-box assertion on a status catches it.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

.PHONY: all deps build build-asan run test unit-test asan-test blackbox-test asan-blackbox-test \
        bench fuzz fuzz-smoke format format-check clean slurm-test install package package-test

all: build

deps:
	bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRISVEN_SANITIZE=ON $(LAUNCHER)

build: deps $(BUILD)/build.ninja
	ninja -C $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	ninja -C $(ASAN_BUILD) -j $(JOBS)

run: build
	bash scripts/run-sample $(BIN)

unit-test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

asan-test: build-asan
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

blackbox-test: build
	BRISVEN_BIN=$(abspath $(BIN)) $(PYTHON) -m pytest -q tests

# The black-box suite again, against the sanitizer build of the binary.
asan-blackbox-test: build-asan
	$(SANITIZER_ENV) BRISVEN_BIN=$(abspath $(ASAN_BIN)) $(PYTHON) -m pytest -q tests

test: format-check unit-test asan-test blackbox-test asan-blackbox-test fuzz-smoke slurm-test

# PREFIX and DESTDIR as every make install: DESTDIR=/tmp/stage PREFIX=/usr.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, into $(BUILD)/packages.
package: build
	cd $(BUILD) && cpack -G DEB -B packages

# Builds, installs, runs and purges the package on this machine (as root), then lintian.
package-test: package
	bash scripts/package-test $(BUILD)/packages

bench: deps
	bash bench/run

fuzz: deps
	bash fuzz/run $(FUZZ_SECONDS)

# A short, fixed-seed run of every fuzz target plus the replay of the inputs
# that once crashed them.
fuzz-smoke: deps
	bash fuzz/run --smoke $(FUZZ_SMOKE_RUNS)

# The README's Slurm recipe on a one-node cluster bound to the loopback
# address; installs Debian's slurm-wlm and munge itself (root). About 20 s
# with the install on the 2-core development machine, 12 s without, so it
# is part of `make test`; every wait in it has a deadline.
slurm-test: build
	bash tests/slurm/run $(BIN)

# Every C++ source of the project, for the formatter.
CXX_SOURCES = find engine bench fuzz tests \( -name '*.cpp' -o -name '*.h' \) -not -path '*/node_modules/*'

format:
	$(CXX_SOURCES) | xargs clang-format -i

# What `make format` would change, as errors; with the clang-format that
# scripts/install-deps installs, so the check and the formatter agree.
format-check: deps
	$(CXX_SOURCES) | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
