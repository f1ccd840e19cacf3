# make run   builds the converter and starts it in this directory
# make test  builds everything (plain and sanitizer builds) and runs every test
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# In CI (CI=true, as CI services set it) a warning fails the build.
WERROR := -DMODE13_WERROR=$(if $(filter true,$(CI)),ON,OFF)

.PHONY: run test deps build build-asan bench fuzz-smoke clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

run: build
	./build/mode13

test: build build-asan
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-smoke

# One minute of fuzzing the GIF reader and decoder, seeded with the test corpus.
FUZZ_SEEDS := build-fuzz/seeds
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target gif_fuzz
	rm -rf $(FUZZ_SEEDS) && mkdir -p $(FUZZ_SEEDS) build-fuzz/corpus
	find tests/data/corpus -name '*.gif' -size -64k -exec cp {} $(FUZZ_SEEDS)/ \;
	cd build-fuzz && ./fuzz/gif_fuzz -max_total_time=60 -max_len=65536 -timeout=30 corpus seeds

# The benchmarks, in an optimised build of their own.
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target mode13_bench
	./build-release/bench/mode13_bench

clean:
	rm -rf build build-asan build-fuzz build-release
