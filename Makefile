# make run   builds the converter and starts it in this directory
# make test  builds everything (plain and sanitizer builds) and runs every test
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: run test deps build build-asan bench fuzz-smoke clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

run: build
	./build/mode13

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-smoke

# One minute of fuzzing, seeded with the test corpus: half a minute of the GIF reader and
# decoder, half a minute of the whole program.
FUZZ_SEEDS := build-fuzz/seeds
FUZZ_SECONDS ?= 30
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target gif_fuzz program_fuzz
	rm -rf $(FUZZ_SEEDS) build-fuzz/program-seeds && mkdir -p $(FUZZ_SEEDS) build-fuzz/corpus build-fuzz/program-corpus
	find tests/data/corpus -name '*.gif' -size -64k -exec cp {} $(FUZZ_SEEDS)/ \;
	sh fuzz/program_seeds.sh tests/data/corpus build-fuzz/program-seeds
	cd build-fuzz && ./fuzz/gif_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=30 corpus seeds
	cd build-fuzz && ./fuzz/program_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=30 program-corpus program-seeds

# The benchmarks, in an optimised build of their own.
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target mode13_bench
	./build-release/bench/mode13_bench

clean:
	rm -rf build build-asan build-fuzz build-release
