# SPDX-License-Identifier: GPL-3.0-or-later
# make run      builds the converter and starts it in this directory
# make test     builds everything (plain and sanitizer builds), runs every test and a short
#               fuzzing run, and ends with a summary of the three
# make web      builds the web page (build-web/: index.html, mode13.js/.wasm, huewiden.js/.wasm,
#               the service worker)
# make install  installs mode13, bld2png, huewiden, their man pages and the README under PREFIX
#               (default /usr/local), below DESTDIR when that is set
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# In CI (CI=true, as CI services set it) a warning fails the build.
WERROR := -DMODE13_WERROR=$(if $(filter true,$(CI)),ON,OFF)

.PHONY: run test deps build build-asan install bench fuzz-smoke web web-test clean

# Which package groups of scripts/install-deps.sh a target needs: building and running
# need only `run`; the tests and the benchmarks add their own.
DEPS_GROUPS = run
test build-asan fuzz-smoke: DEPS_GROUPS = run test
bench: DEPS_GROUPS = run bench
web: DEPS_GROUPS = run web

deps:
	@bash scripts/install-deps.sh $(DEPS_GROUPS)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

run: build
	./build/mode13

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

test: build build-asan
	@JOBS=$(JOBS) MAKE="$(MAKE)" bash scripts/run-tests.sh

# One minute of fuzzing, seeded with the test corpus: half a minute of the GIF reader and
# decoder, half a minute of the whole program.
FUZZ_SEEDS := build-fuzz/seeds
FUZZ_SECONDS ?= 30
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target gif_fuzz program_fuzz
	rm -rf $(FUZZ_SEEDS) build-fuzz/program-seeds && mkdir -p $(FUZZ_SEEDS) build-fuzz/corpus build-fuzz/program-corpus
	find tests/data/corpus -name '*.gif' -size -64k -exec cp {} $(FUZZ_SEEDS)/ \;
	sh fuzz/program_seeds.sh tests/data/corpus build-fuzz/program-seeds
	cd build-fuzz && ./fuzz/gif_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=30 corpus seeds
	cd build-fuzz && ./fuzz/program_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=30 program-corpus program-seeds

# The web page, built with Debian's Emscripten (its JavaScript tools look for their modules
# in NODE_PATH) and served as static files from build-web/.
EMSDK_PYTHON ?= $(firstword $(wildcard /usr/bin/python3) python3)
WEB_ENV = NODE_PATH=$${NODE_PATH:-/usr/share/nodejs} EMSDK_PYTHON=$(EMSDK_PYTHON)
web: deps
	$(WEB_ENV) emcmake cmake -S web -B build-web -DCMAKE_BUILD_TYPE=Release
	$(WEB_ENV) cmake --build build-web -j $(JOBS)

# The page in headless Chromium (Selenium, axe-core), against the native programs' files for
# the same pictures and keys.
web-test: web
	@bash scripts/install-deps.sh test
	$(EMSDK_PYTHON) tests/web/web_test.py build-web build/mode13 samples/sunset.gif

# The benchmarks, in an optimised build of their own.
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target mode13_bench
	./build-release/bench/mode13_bench

clean:
	rm -rf build build-asan build-fuzz build-release build-web
