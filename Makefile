# SPDX-License-Identifier: GPL-3.0-or-later
# make run      builds the converter and starts it in this directory
# make test     builds everything (plain, sanitizer and clang builds), runs every test in each,
#               drives the web page, builds and tries the Debian package, fuzzes for a
#               minute, and ends with a summary of the stages
# make web      builds the web page (build-web/: index.html, mode13.js/.wasm, huewiden.js/.wasm,
#               the service worker)
# make install  builds a release of its own (build-install/) and installs it stripped: mode13,
#               bld2png, huewiden, the front-end modules, the man pages, README, NEWS and
#               COPYING, under PREFIX (default /usr/local), below DESTDIR when that is set.
#               It installs no packages: what the build needs must be there (make deps).
# make uninstall  removes what make install put, as its manifest lists it
# make dist     mode13-VERSION.tar.gz of the committed tree (git archive), the same bytes
#               every time for the same commit
# make deb      the Debian package in build-deb/ (dpkg-buildpackage), checked with lintian
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
VERSION := $(shell sed -n 's/^project.mode13 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# In CI (CI=true, as CI services set it) a warning fails the build.
WERROR := -DMODE13_WERROR=$(if $(filter true,$(CI)),ON,OFF)

.PHONY: run test deps build build-asan build-clang install uninstall dist deb bench fuzz-smoke \
        fuzz-fast fuzz-merge web web-test clean

# Which package groups of scripts/install-deps.sh a target needs: building and running
# need only `run`; the tests and the benchmarks add their own.
DEPS_GROUPS = run
test build-asan build-clang fuzz-smoke fuzz-fast fuzz-merge: DEPS_GROUPS = run test
bench: DEPS_GROUPS = run bench
web: DEPS_GROUPS = run web
deb: DEPS_GROUPS = run deb
# The tests are built whenever GoogleTest is installed; `make test` asks for them outright, so
# that a tree first configured before GoogleTest was there gets them too.
TESTS =
test build-asan build-clang: TESTS = -DBUILD_TESTING=ON

deps:
	@bash scripts/install-deps.sh $(DEPS_GROUPS)

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TESTS) $(WERROR) $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMODE13_SANITIZE=ON $(TESTS) $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

# The same code and tests under clang, unoptimised and without debug information, which
# builds fastest: the plain and sanitizer builds use the system's compiler (gcc on Debian).
build-clang: deps
	CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 $(TESTS) $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-clang -j $(JOBS)

run: build
	./build/mode13

# The install's own tree: a release build without the tests, configured for PREFIX so that
# the library directory is the one the system uses there.
install:
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-install -j $(JOBS)
	DESTDIR="$(DESTDIR)" sh scripts/install.sh build-install

uninstall:
	@DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh build-install/install_manifest.txt

DIST := mode13-$(VERSION).tar.gz
dist:
	@git diff --quiet HEAD -- || echo "make dist: uncommitted changes are not in $(DIST)" >&2
	git archive --format=tar --prefix=mode13-$(VERSION)/ HEAD | gzip -9n > $(DIST).part
	mv $(DIST).part $(DIST)
	@echo "make dist: $(DIST) ($$(git rev-parse --short HEAD))"

deb: deps
	@JOBS=$(JOBS) bash scripts/make-deb.sh

test: build build-asan build-clang
	@JOBS=$(JOBS) MAKE="$(MAKE)" bash scripts/run-tests.sh

# A short fuzzing run of every target under the sanitizers, each from its kept corpus
# (fuzz/corpus): FUZZ_SECONDS each. `make fuzz-fast` builds the targets without sanitizers
# or comparison tracing, for speed runs and campaigns (scripts/fuzz.sh run build-fuzz-fast
# SECONDS JOBS); `make fuzz-merge` minimises what such a run found into fuzz/corpus.
FUZZ_SECONDS ?= 4
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target mode13_fuzz_targets
	bash scripts/fuzz.sh run build-fuzz $(FUZZ_SECONDS)

fuzz-fast: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz-fast -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMODE13_FUZZ=ON -DMODE13_FUZZ_SANITIZE=OFF -DMODE13_FUZZ_TRACE_CMP=OFF $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-fuzz-fast -j $(JOBS) --target mode13_fuzz_targets

fuzz-merge: fuzz-fast
	bash scripts/fuzz.sh merge build-fuzz-fast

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
	@[ -f tests/web/node_modules/axe-core/axe.min.js ] || bash scripts/install-deps.sh test
	$(EMSDK_PYTHON) tests/web/web_test.py build-web build/mode13 samples/sunset.gif

# The benchmarks, in an optimised build of their own, with the decoding benchmark's set of
# pictures made by four encoders and the whole-process benchmark's 2,048 x 4,096 pictures of
# each kind (BENCH_FLAGS=--benchmark_filter=... runs a part). The sets are named by absolute
# paths: the benchmarks work in directories of their own.
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release $(WERROR) $(CMAKE_FLAGS)
	cmake --build build-release -j $(JOBS) --target mode13_bench
	/usr/bin/python3 bench/make_gif_set.py build-release/gif-set
	/usr/bin/python3 bench/make_process_set.py build-release/process-set
	MODE13_GIF_SET=$(CURDIR)/build-release/gif-set \
	  MODE13_PROCESS_SET=$(CURDIR)/build-release/process-set \
	  ./build-release/bench/mode13_bench $(BENCH_FLAGS)

clean:
	rm -rf build build-asan build-clang build-fuzz build-fuzz-fast build-release build-web \
	  build-install build-deb
