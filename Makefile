# Convenience wrapper around CMake.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Extra options of bench/bench.py, e.g. BENCH_FLAGS=--unpinned
BENCH_FLAGS ?=

.PHONY: all deps build test demo asan bench clean

all: build

# Installs any missing prerequisite (Debian packages); does nothing when all are there.
deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	./$(BUILD)/tarnwick examples/famous-games.pgn

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Times the main jobs on the real-game corpus beside the checkout, with peer tools;
# each process is pinned to one CPU unless BENCH_FLAGS=--unpinned.
bench: build
	./bench/setup-peers.sh $(BUILD)/bench
	python3 bench/bench.py --program $(BUILD)/tarnwick --work $(BUILD)/bench $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
