# The two commands: `make run` builds and starts the server Norvik on a ready
# base directory; `make test` builds and runs every test. `make tour` saves a
# picture of each program's main window under $(BUILD)/tour.
BUILD ?= build
RUN_BASE ?= $(HOME)/veltrane-base
JOBS ?= $(shell nproc)

.PHONY: run test tour build deps clean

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

clean:
	rm -rf $(BUILD)
