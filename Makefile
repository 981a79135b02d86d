# Brisvane: `make run` builds and starts the program, `make test` runs the
# whole test suite.  Both install any missing Debian packages first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run run-tessivar test test-tsan bench sanitize clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DBV_BUILD_TESTS=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@cd $(BUILD_DIR) && ./app/brisvane

run-tessivar: build
	@cd $(BUILD_DIR) && ./app/tessivar

# After the run, scripts/test-report.sh lists every skipped test and left-out
# check with its reason; under CI (CI=true) any skip fails the run.
test: build
	@cd $(BUILD_DIR) && { ctest --output-on-failure -j $(JOBS) --timeout 600 --output-junit test-results.xml; \
	  status=$$?; bash $(CURDIR)/scripts/test-report.sh test-results.xml || status=1; exit $$status; }

# The threading tests again under ThreadSanitizer (CMake preset "tsan").
test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS) --timeout 600 --output-junit test-results.xml; \
	  status=$$?; bash scripts/test-report.sh build-tsan-threads/test-results.xml || status=1; exit $$status

bench:
	@bash scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_BUILD_TESTS=OFF -DBV_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS)
	@$(BUILD_DIR)-bench/bench/bv_bench $(BENCH_ARGS)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench build-tsan-threads

# Sanitizer runs (not part of CI): ThreadSanitizer and AddressSanitizer builds
# of the test suite.
sanitize: deps
	@cmake -S . -B $(BUILD_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build $(BUILD_DIR)-tsan -j $(JOBS)
	@cd $(BUILD_DIR)-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -O1" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(BUILD_DIR)-asan -j $(JOBS)
	@cd $(BUILD_DIR)-asan && ctest --output-on-failure -j $(JOBS)
