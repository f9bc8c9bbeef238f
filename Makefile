# Entry points for a fresh Debian 12 machine:
#   make run    installs what is missing, builds, and starts the program on the simulated mouse
#   make test   installs what is missing, builds, and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build
CTEST_ARGS ?=

.PHONY: deps build run test package test-package sanitize tsan fuzz bench udev clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && PLENK_DEVICE=sim ./plenk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The Debian package (build/package/plenk_<version>_<arch>.deb), and its install test.
package: build
	cd $(BUILD) && cpack --config CPackConfig.cmake

test-package: build
	./scripts/test-package.sh $(BUILD)

# The same suite with AddressSanitizer and UndefinedBehaviorSanitizer. Build-time generators are
# instrumented too; leaks of theirs at exit do not fail the build.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENK_SANITIZE=ON -DPLENK_BENCH=OFF
	ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The threaded parts under ThreadSanitizer.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLENK_TSAN=ON -DPLENK_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target plenk_test_device plenk_test_sim plenk_test_platform
	cd build-tsan && TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp ctest --output-on-failure -j $(JOBS) -L 'device|sim|platform' $(CTEST_ARGS)

# libFuzzer targets, each run for FUZZ_SECONDS from its seed corpus.
FUZZ_SECONDS ?= 5
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENK_FUZZ=ON
	ASAN_OPTIONS=detect_leaks=0 cmake --build build-fuzz -j $(JOBS)
	./scripts/run-fuzzers.sh build-fuzz/fuzz $(FUZZ_SECONDS)

bench: build
	for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# Gives the desktop user access to the mouse's hidraw nodes (needs root once).
udev:
	./scripts/install-udev-rule.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
