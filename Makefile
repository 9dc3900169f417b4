# The two commands: `make run` builds and starts the server Norvik on a ready
# base directory; `make test` builds and runs every test. `make tour` saves a
# picture of each program's main window under $(BUILD)/tour.
BUILD ?= build
RUN_BASE ?= $(HOME)/veltrane-base
JOBS ?= $(shell nproc)

.PHONY: run test tour fuzz build deps clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-norvik $(BUILD) $(RUN_BASE)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

tour: build
	@scripts/tour $(BUILD)

# Every fuzz target under clang's sanitizers, FUZZ_SECONDS each (CI runs them
# for 15 seconds); the tree is build-fuzz.
FUZZ_SECONDS ?= 600
fuzz: deps
	@scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
