# make run (the window) | make serve | make test | make bench | make install PREFIX=... — each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Node provisioned by scripts/setup, when the machine's is too old, comes first.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: setup ui backend build run serve test test-backend test-ui test-e2e bench install clean

setup:
	@./scripts/setup

ui: setup
	cd ui && npm run --silent build

backend: ui
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: backend

run: build
	./$(BUILD)/backend/orvane

serve: build
	./$(BUILD)/backend/orvane serve

# The build is the script's first stage, so that it is timed with the others.
test:
	@BUILD=$(BUILD) ./scripts/test --build

bench: setup
	cd ui && npm run --silent build
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=ON -DORVANE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	./scripts/bench $(BUILD)-bench

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD)-bench ui/dist
