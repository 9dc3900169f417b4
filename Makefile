# The two commands: `make run` builds the programs (not the tests) and starts
# the server Norvik on a ready base directory; `make test` builds everything
# and runs every test. `make tour` saves a picture of each program's main
# window under $(BUILD)/tour.
BUILD ?= build
RUN_BASE ?= $(HOME)/veltrane-base
JOBS ?= $(shell nproc)

.PHONY: run test tour fuzz build programs configure deps clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null

programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target programs

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: programs
	@scripts/run-norvik $(BUILD) $(RUN_BASE)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

tour: programs
	@scripts/tour $(BUILD)

# Every fuzz target under clang's sanitizers, FUZZ_SECONDS each (CI runs them
# for 15 seconds); the tree is build-fuzz, where CI runs the logic libraries'
# tests under the same sanitizers too. The targets that face outside input
# first must run at least FUZZ_MIN_EXECS inputs a second (CI's short run only
# prints the figures); measure with FUZZ_JOBS=1 on an idle machine.
FUZZ_SECONDS ?= 600
FUZZ_MIN_EXECS ?= 1000
fuzz: deps
	@FUZZ_MIN_EXECS=$(FUZZ_MIN_EXECS) scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
