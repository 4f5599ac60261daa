# The everyday commands. Each one first installs whatever is missing.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench sanitize fuzz tidy build deps clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-app $(BUILD)

test: build
	@scripts/run-tests $(BUILD)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@scripts/run-bench $(BUILD)-bench

sanitize: deps
	@scripts/run-sanitize $(BUILD)-asan $(JOBS)

# Each fuzz target for FUZZ_SECONDS (make test runs each for a few seconds).
FUZZ_SECONDS ?= 120
fuzz: deps
	@scripts/run-fuzz $(BUILD)-fuzz $(FUZZ_SECONDS) $(JOBS)

tidy: deps
	@scripts/tidy $(BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz
