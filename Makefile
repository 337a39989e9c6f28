# The README's commands. Each one installs what is missing, configures and builds first.
PRESET ?= dev
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# With a display: the game window. Without one: 600 headless frames, a capture every 60 into out/.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/bin/vexel-player $(ARGS); \
	else \
		$(BUILD)/bin/vexel-player -batchmode -frames 600 -capture out -capture-every 60 $(ARGS); \
	fi

bench:
	@$(MAKE) --no-print-directory PRESET=release build
	@set -e; for b in build/release/bench/*; do echo "== $$b"; $$b $(ARGS); done

clean:
	@rm -rf build out
