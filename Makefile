# Convenience wrapper around CMake.
#   make                 the program alone, in build/
#   make test            the program and every test, then runs them (CORPUS=dir: the corpus)
#   make demo            the program, then a short tour on a sample with faults in it
#   make install         the program, its manual page and opening file under PREFIX (/usr/local)
#   make asan            every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   make bench           times the main jobs on the real-game corpus, with peer tools
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# The real-game corpus the corpus tests and the benchmark read; empty: ../shared/corpus.
CORPUS ?=
CORPUS_FLAG = $(if $(CORPUS),-DTARNWICK_CORPUS=$(abspath $(CORPUS)))
BENCH_CORPUS = $(if $(CORPUS),$(abspath $(CORPUS)),$(abspath ../shared/corpus))

.PHONY: all deps deps-program build test demo install asan bench bench-scale clean

all: build

# Install any missing prerequisite (Debian packages); they do nothing when all are there.
deps-program:
	./scripts/install-deps.sh --program

deps:
	./scripts/install-deps.sh

build: deps-program
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=ON $(CORPUS_FLAG) \
		$(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	./scripts/demo.sh $(BUILD)/tarnwick

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON \
		-DTARNWICK_TESTS=ON $(CORPUS_FLAG) $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Times the main jobs on the real-game corpus beside the checkout, with peer tools; the
# corpus is looked for before anything is installed.
bench:
	@test -d $(BENCH_CORPUS) || { echo "make bench: no corpus at $(BENCH_CORPUS) (set CORPUS=dir)"; exit 1; }
	$(MAKE) build
	./bench/setup-peers.sh $(BUILD)/bench
	python3 bench/bench.py --program $(BUILD)/tarnwick --work $(BUILD)/bench \
		--corpus $(BENCH_CORPUS)

# Duplicate detection over 1 and 10 million generated games (long; not part of CI).
bench-scale: build
	python3 bench/bench.py --program $(BUILD)/tarnwick --generator $(BUILD)/random_games \
		--work $(BUILD)/bench --scale 1000000,10000000

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
