# Brisvane: `make run` builds and starts the program, `make test` runs the
# whole test suite.  Both install any missing Debian packages first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The end-to-end tests run two a core: each spends most of its time waiting
# for its program, X server and ImageMagick, so one a core leaves the cores
# idle (on two cores: 0.7 of them busy at -j2, 1.1 at -j4, the stage's wall
# time down by 40 %).
E2E_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=
# Every stage of a build-and-test run goes through scripts/stage.sh, which
# prints its begin, end, wall and CPU time (and keeps them in ci-stages.log);
# scripts/ci-times.sh prints the stages' times from those lines.
STAGE = bash $(CURDIR)/scripts/stage.sh

.PHONY: all deps configure build run run-tessivar test test-tsan tsan-build bench sanitize clean fuzz fuzz-build fuzz-replay bench-startup

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@$(STAGE) configure cmake -S . -B $(BUILD_DIR) -G Ninja -DBV_BUILD_TESTS=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@$(STAGE) build cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@cd $(BUILD_DIR) && ./app/brisvane

run-tessivar: build
	@cd $(BUILD_DIR) && ./app/tessivar

# The builds come first (the test build, the fuzz build, the ThreadSanitizer
# build), then three jobs run side by side: the unit test programs, the
# end-to-end tests (label "app", tests/app), and the sanitizer checks (the
# fuzz replay, then the threading tests under ThreadSanitizer).  The
# end-to-end tests leave the cores partly idle while they wait for their
# programs and X servers, and the other two fill that time.  The unit tests'
# and the sanitizer checks' output go to unit-tests.log and
# sanitizer-tests.log and are printed once all three have ended.
# scripts/junit-merge.py joins both runs' JUnit files and
# the per-test reports of the programs run once per suite into
# test-results.xml, one entry per test, and fails when a test is in it
# twice or a test the build listed (gtest-listed) is missing from its
# suite's report; scripts/test-report.sh then lists
# every skipped test and left-out check with its reason; under CI (CI=true)
# any skip fails the run.
test: build fuzz-build tsan-build
	@cd $(BUILD_DIR) && { rm -rf gtest-xml; status=0; \
	  $(STAGE) unit-tests ctest --output-on-failure -j $(JOBS) --timeout 600 -LE '^app$$' \
	    --output-junit unit-results.xml >unit-tests.log 2>&1 & unit=$$!; \
	  ( cd $(CURDIR) && s=0; ( $(FUZZ_REPLAY) ) || s=1; ( $(TSAN_TESTS) ) || s=1; exit $$s ) \
	    >sanitizer-tests.log 2>&1 & sanitizers=$$!; \
	  $(STAGE) end-to-end-tests ctest --output-on-failure -j $(E2E_JOBS) --timeout 600 -L '^app$$' \
	    --output-junit app-results.xml || status=1; \
	  wait $$unit || status=1; cat unit-tests.log; \
	  wait $$sanitizers || status=1; cat sanitizer-tests.log; \
	  python3 $(CURDIR)/scripts/junit-merge.py test-results.xml gtest-xml --listed gtest-listed \
	    unit-results.xml app-results.xml \
	    || status=1; \
	  bash $(CURDIR)/scripts/test-report.sh test-results.xml || status=1; exit $$status; }

# The fuzz build: clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# in its own folder, building only the fuzz targets and the libraries they
# link, in unity batches of 16 (no one edits in this folder, so a batch's
# size costs no rebuild time).  fuzz-replay (part of `make test`) runs every
# seed and regression input once through every target, every sanitizer
# report fatal: it builds at -O0, which compiles in half the time of -O1
# and makes the replay a third slower (43 s of CPU against 31 s).  `make fuzz` fuzzes each target
# for FUZZ_SECONDS (FUZZ_TARGETS picks some) from a build at -O1 in a folder
# of its own, where speed counts.
FUZZ_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_OPT ?= -O0
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: FUZZ_DIR = $(BUILD_DIR)-fuzzing
fuzz: FUZZ_OPT = -O1

fuzz-build: deps
	@$(STAGE) fuzz-configure cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO=-DNDEBUG \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG -DBV_OPT_FLAGS=$(FUZZ_OPT) -DBV_LIB_UNITY_BATCH=16 \
		-DBV_BUILD_TESTS=OFF -DBV_BUILD_FUZZ=ON >/dev/null
	@$(STAGE) fuzz-build cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets

FUZZ_REPLAY = cd $(FUZZ_DIR) && $(STAGE) fuzz-replay ctest --output-on-failure -j $(JOBS) -L fuzz

fuzz-replay: fuzz-build
	@$(FUZZ_REPLAY)

fuzz: fuzz-build
	@bash tests/fuzz/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The threading tests again under ThreadSanitizer (CMake preset "tsan");
# `make test` runs them too.
TSAN_TESTS = rm -rf build-tsan-threads/gtest-xml; \
	$(STAGE) tsan-tests ctest --preset tsan -j $(JOBS) --timeout 600 --output-junit ctest-results.xml; \
	  status=$$?; cd build-tsan-threads && \
	  { python3 $(CURDIR)/scripts/junit-merge.py test-results.xml gtest-xml ctest-results.xml || status=1; \
	    bash $(CURDIR)/scripts/test-report.sh test-results.xml || status=1; }; exit $$status

tsan-build: deps
	@$(STAGE) tsan-configure cmake --preset tsan >/dev/null
	@$(STAGE) tsan-build cmake --build --preset tsan -j $(JOBS)

test-tsan: tsan-build
	@$(TSAN_TESTS)

bench:
	@bash scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@$(BUILD_DIR)-bench/bench/bv_bench $(BENCH_ARGS)

# The real program's start-up under Xvfb with openbox: exec to first frame
# over STARTUP_RUNS starts, then the idle program for STARTUP_IDLE seconds
# (CPU time and context switches of each of its threads).  See
# bench/probes/startup-probes.sh.
STARTUP_RUNS ?= 10
STARTUP_IDLE ?= 60
bench-startup:
	@bash scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target brisvane first_paint_probe
	@bash bench/probes/startup-probes.sh $(BUILD_DIR)-bench $(STARTUP_RUNS) $(STARTUP_IDLE)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(FUZZ_DIR) $(BUILD_DIR)-fuzzing build-tsan-threads

# Sanitizer runs (not part of CI): ThreadSanitizer and AddressSanitizer builds
# of the test suite.
sanitize: deps
	@cmake -S . -B $(BUILD_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(BUILD_DIR)-tsan -j $(JOBS)
	@cd $(BUILD_DIR)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -O1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(BUILD_DIR)-asan -j $(JOBS)
	@cd $(BUILD_DIR)-asan && ctest --output-on-failure -j $(JOBS)
