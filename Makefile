# make run (the window) | make serve | make test | make test-sanitize | make bench | make install PREFIX=...
# — each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# WERROR=ON|OFF: warnings of our own code as errors (scripts/test sets ON); unset, the
# build folder keeps what it had (OFF in a fresh one).
WERROR ?=
PREFIX ?= /usr/local
# Node provisioned by scripts/setup, when the machine's is too old, comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: setup ui backend build run serve test test-backend test-ui test-e2e test-sanitize build-sanitize ctest-sanitize bench install clean

setup:
	@./scripts/setup

ui: setup
	cd ui && npm run --silent build

backend: ui
	cmake -S . -B $(BUILD) -G Ninja $(if $(WERROR),-DORVANE_WERROR=$(WERROR)) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: backend

run: build
	./$(BUILD)/backend/orvane

serve: build
	./$(BUILD)/backend/orvane serve

# The build is the script's first stage, so that it is timed with the others.
test:
	@BUILD=$(BUILD) ./scripts/test --build

# The back end and its tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build folder of their own. Left out: the window entries (WebKitGTK under the
# sanitizers), the scripts' entries, which run no code of ours compiled here, and
# the fuzz target, which the ordinary build already runs sanitized.
build-sanitize: ui
	cmake -S . -B $(BUILD)-sanitize -G Ninja -DORVANE_SANITIZE=ON -DORVANE_FUZZ=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)

test-sanitize: build-sanitize
	@$(MAKE) --no-print-directory ctest-sanitize

# The sanitized build's entries as they were last built (scripts/test builds first, as a stage).
ctest-sanitize:
	cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS) -E '_under_xvfb|^(setup_script|include_layers|desktop_entry_valid)$$'

bench: setup
	cd ui && npm run --silent build
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench $(BUILD)-bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-sanitize ui/dist
