# Everything starts from a fresh Debian 12 machine: `setup` installs what is missing.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 25
JOBS ?= $(shell nproc)
DATA_DIR ?= $(HOME)/.local/share/pallisor-bridge-dev

.PHONY: setup configure build test test-package test-sanitize fuzz package install run bench bench-hook bench-phone bench-hub bench-keys screenshots format

setup:
	scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/run-tests $(BUILD)

# The Debian package: $(BUILD)/pallisor-bridge_<version>_<arch>.deb, its dependencies declared.
package: build
	cmake --build $(BUILD) --target package

# Installs the package with apt, which brings its dependencies (as root, or through sudo).
install: package
	$(if $(filter 0,$(shell id -u)),,sudo) apt-get install -y $(abspath $(lastword $(sort $(wildcard $(BUILD)/pallisor-bridge_*.deb))))

# The package installed with apt, the installed bridge started headless until it prints its pairing line,
# and the package removed again.
test-package: build
	scripts/test-package $(BUILD)

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their own.
test-sanitize: setup
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DPALLISOR_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	scripts/run-tests $(SANITIZE_BUILD)

# Every fuzz target in fuzz/ for FUZZ_SECONDS each (all at once), built with clang in a folder of its own.
fuzz: setup
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DPALLISOR_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers $(FUZZ_BUILD)

# Starts the bridge with a data folder of its own (its secrets then live in that folder's development file)
# and prints the pairing link at once.
run: build
	$(BUILD)/app/pallisor-bridge --data-dir "$(DATA_DIR)" --print-pairing

# The hook mode's round trip beside a minimal C client doing the same exchange: both medians and the ratio.
bench-hook: build
	$(BUILD)/bench/hook-bench $(BUILD)/app/pallisor-bridge $(BUILD)/bench/hook-client $(BUILD)/bench/qtcore-floor

# The phone road: key presses, signed frames, memory and CPU at rest and start-up time against the bridge, a
# minimal reference server and an instant-answer server built here (the client's floor), plus the signer
# alone at 0, 10k and 100k remembered nonces.
bench-phone: build
	$(BUILD)/bench/phone-bench $(BUILD)/app/pallisor-bridge $(BUILD)/bench/instant-server

# The agents' road: the hook's start to the phone's approval.requested and the phone's answer to the hook's
# verdict (medians and 99th percentiles), beside the hook round trip against an instant listener.
bench-hub: build
	$(BUILD)/bench/hub-bench $(BUILD)/app/pallisor-bridge

# A phone's key press to the key event at a window on a private Xvfb, beside a minimal XTest client's, and at a
# Wayland-native window on a headless sway.
bench-keys: build
	PALLISOR_BUILD_DIR=$(abspath $(BUILD)) PALLISOR_SOURCE_DIR=$(CURDIR) $(BUILD)/bench/keys-bench

# The panel and every window in their main states, rendered offscreen into $(BUILD)/screenshots/*.png.
screenshots: build
	cmake --build $(BUILD) --target screenshots

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i
