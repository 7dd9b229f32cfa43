# The entry points a person types. Everything else is reached from these.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap web native build run serve test test-native test-web test-e2e check-web bench clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

web: bootstrap
	npm run --silent build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

native: web $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build: native

run: build
	./$(BUILD)/qelo

# The server never migrates: give it a database in .data/ prepared as the desktop app would.
serve: build
	./$(BUILD)/qelo_prepare_db $(CURDIR)/.data/app.qelo
	APPDATA=$(CURDIR)/.data QELO_FRONTEND_DIST=$(CURDIR)/dist ./$(BUILD)/qelo --serve

check-web: bootstrap
	npm run --silent typecheck
	npm run --silent lint

test-native: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

test-web: bootstrap
	npm run --silent test:unit

test-e2e: build
	@if [ -f e2e/run.mjs ]; then npm run --silent test:e2e; fi

# Tests see the days and hours as a shop in Colombia does, whatever the machine's own zone.
test check-web test-native test-web test-e2e: export TZ := America/Bogota

test: check-web test-native test-web test-e2e

bench: build
	@if [ -f bench/run.sh ]; then bash bench/run.sh; else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD) dist
