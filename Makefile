# Everything starts from a fresh Debian 12 machine: `setup` installs what is missing.
BUILD ?= build
JOBS ?= $(shell nproc)
DATA_DIR ?= $(HOME)/.local/share/Pallisor Bridge (dev)

.PHONY: setup configure build test run bench format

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

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
