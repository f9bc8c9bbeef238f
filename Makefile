# Entry points for a fresh Debian 12 machine:
#   make run    installs what is missing, builds, and starts the program on the simulated mouse
#   make test   installs what is missing, builds, and runs every test
JOBS ?= $(shell nproc)
# Tests spend much of their time waiting (the simulated mouse's pacing, timers, child programs),
# so twice as many run at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
BUILD ?= build
CTEST_ARGS ?=

.PHONY: deps build run test package test-package sanitize tsan fuzz bench format-check udev clean

deps:
	./scripts/install-deps.sh

# One build serves the tests and the package: it takes Debian's flags (dpkg-buildflags), hardening
# included (stack protector, fortified functions, PIE, RELRO and BIND_NOW). The flags are given on
# every run, so a folder configured before with others takes them too.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && PLENK_DEVICE=sim ./plenk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_ARGS)

# The Debian package (build/package/plenk_<version>_<arch>.deb) from the install step of the build
# above: the program, its library and its data only; and its install test. After `make test` they
# compile nothing.
package: build
	JOBS=$(JOBS) ./scripts/build-package.sh $(BUILD)

test-package: build
	JOBS=$(JOBS) ./scripts/test-package.sh $(BUILD)

# The same suite with AddressSanitizer and UndefinedBehaviorSanitizer. The build is clang's and
# also holds the libFuzzer targets, so `make fuzz` afterwards builds nothing again; -O1 with line
# tables keeps the build and the runs short while the reports still name file and line.
# Build-time generators are instrumented too; leaks of theirs at exit do not fail the build.
SAN_BUILD ?= build-san
define san_configure
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
	  -DPLENK_SANITIZE=ON -DPLENK_FUZZ=ON -DPLENK_BENCH=OFF
endef

sanitize: deps
	$(san_configure)
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(TEST_JOBS) $(CTEST_ARGS)

# The threaded parts under ThreadSanitizer (line tables are all its reports need).
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DPLENK_TSAN=ON -DPLENK_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target plenk_test_device plenk_test_sim plenk_test_platform
	cd build-tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(TEST_JOBS) -L 'device|sim|platform' $(CTEST_ARGS)

# libFuzzer targets (in the sanitizer build), each run for FUZZ_SECONDS from its seed corpus.
FUZZ_SECONDS ?= 5
fuzz: deps
	$(san_configure)
	ASAN_OPTIONS=detect_leaks=0 cmake --build $(SAN_BUILD) -j $(JOBS) --target plenk_fuzzers
	./scripts/run-fuzzers.sh $(SAN_BUILD)/fuzz $(FUZZ_SECONDS)

# Every benchmark runs, each printing its figures against their goals; a benchmark that misses
# a goal says so on its last line and exits non-zero, and the list of those closes the run.
bench: build
	@missed=""; \
	for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || missed="$$missed $$(basename $$b)"; done; \
	if [ -n "$$missed" ]; then echo "bench: goals missed in:$$missed"; exit 1; fi; \
	echo "bench: every goal met"

# The C++ lines changed since .clang-format was added follow it (see scripts/check-format.py for
# the base); `git clang-format <base>` lays them out.
format-check: deps
	./scripts/check-format.py

# Gives the desktop user access to the mouse's hidraw nodes (needs root once).
udev:
	./scripts/install-udev-rule.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-package $(SAN_BUILD) $(BUILD)
