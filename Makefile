# Everything starts from a fresh Debian 12 machine: `setup` installs what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
DATA_DIR ?= $(HOME)/.local/share/Pallisor Bridge (dev)

.PHONY: setup configure build test run bench bench-hook format

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/run-tests $(BUILD)

run: build
	@echo "The bridge's entry is not built yet; the libraries built." >&2

# The hook mode's round trip beside a minimal C client doing the same exchange: both medians and the ratio.
bench-hook: build
	$(BUILD)/bench/hook-bench $(BUILD)/app/pallisor-bridge $(BUILD)/bench/hook-client $(BUILD)/bench/qtcore-floor

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
