# The entry points a person types. Everything else is reached from these.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap web web-nube core programs native program build run serve test test-native test-web test-e2e check-web bench clean

all: build

# Every step below is done again only when what it is made from changed, so that `make run` on an
# unchanged tree goes straight to the window. The marks of what was done live in $(BUILD)/.
$(shell mkdir -p $(BUILD))
define newline


endef

# Where the system has no Node.js new enough for the web build, scripts/bootstrap.sh brings the
# project's own into .node/ (with its npm), and every recipe finds its node, npm and npx first.
# Until it is there, or where it never is, that entry names nothing and the system's are found.
ifeq ($(filter $(CURDIR)/.node/bin,$(subst :, ,$(PATH))),)
export PATH := $(CURDIR)/.node/bin:$(PATH)
endif

bootstrap:
	@bash scripts/bootstrap.sh
	@touch $(BOOTSTRAP_STAMP)

# The system's packages alone (compiler, CMake, libraries): what the native build needs, so that it
# need not wait for the npm dependencies. The project's own Node.js comes in this step too, before
# anything runs node; the mark names it where it was brought, and the step is done again once it
# is gone.
SYSTEM_STAMP := $(BUILD)/system.stamp
ifneq ($(strip $(foreach f,$(file <$(SYSTEM_STAMP)),$(if $(wildcard $(f)),,gone))),)
$(shell rm -f $(SYSTEM_STAMP))
endif
$(SYSTEM_STAMP): scripts/bootstrap.sh
	@bash scripts/bootstrap.sh system
	@if [ -d .node ]; then echo .node/bin/node; fi >$@

# The system and npm dependencies: checked again when the bootstrap script, the npm lock or the
# dish pictures' list changed, or when what it installs is gone.
BOOTSTRAP_STAMP := $(BUILD)/bootstrap.stamp
ifneq ($(words $(wildcard node_modules/.qelo-lock web/public/platos/dish/hamburguesa.jpg)),2)
$(shell rm -f $(BOOTSTRAP_STAMP))
endif
$(BOOTSTRAP_STAMP): scripts/bootstrap.sh package-lock.json web/domain/catalogo/platos-fotos.json scripts/platos-fotos.mjs $(SYSTEM_STAMP)
	@bash scripts/bootstrap.sh
	@touch $@

# The cloud build variables are remembered: the values `make` was last given (in the environment
# or on its command line, an empty one included) are kept in $(CLOUD_FILE) and used by every
# later build that is not given its own, so `make run` keeps a cloud build a cloud build.
CLOUD_VARS := VITE_CLOUD_URL VITE_CLOUD_ANON_KEY
CLOUD_FILE := $(BUILD)/cloud.env
-include $(CLOUD_FILE)
given = $(filter environment command,$(firstword $(origin $(1))))
CLOUD_TEXT := \# The cloud build variables last given to make.$(newline)$(foreach v,$(CLOUD_VARS),$(if $(call given,$(v)),remembered_$(v) := $($(v))$(newline),$(if $(filter-out undefined,$(origin remembered_$(v))),remembered_$(v) := $(remembered_$(v))$(newline))))
ifneq ($(strip $(foreach v,$(CLOUD_VARS),$(call given,$(v)))),)
ifneq ($(CLOUD_TEXT),$(file <$(CLOUD_FILE))$(newline))
$(file >$(CLOUD_FILE),$(CLOUD_TEXT))
endif
endif
$(foreach v,$(CLOUD_VARS),$(if $(call given,$(v)),,$(if $(filter-out undefined,$(origin remembered_$(v))),$(eval $(v) := $(remembered_$(v))))))
$(foreach v,$(CLOUD_VARS),$(if $(filter-out undefined,$(origin $(v))),$(eval export $(v))))

# The web bundle (dist/): built again when its sources, its page, its static files, the
# migrations it embeds, the build's configuration, the installed packages or the VITE_* variables
# it reads changed. The variables' values are kept in $(WEB_VARS_FILE), rewritten only on a change.
WEB_STAMP := $(BUILD)/web.stamp
WEB_VARS_FILE := $(BUILD)/web-vars
WEB_INPUTS := $(shell find web -type f -not -name '*.test.ts' -not -name '*.test.tsx') \
  $(wildcard migrations/*.sql) vite.config.ts tsconfig.json tailwind.config.ts postcss.config.js \
  package.json package-lock.json
WEB_VARS_TEXT := \# The VITE_* variables of the last web build.$(newline)$(foreach v,$(sort $(filter VITE_%,$(.VARIABLES))),$(v)=$($(v))$(newline))
ifneq ($(WEB_VARS_TEXT),$(file <$(WEB_VARS_FILE))$(newline))
$(file >$(WEB_VARS_FILE),$(WEB_VARS_TEXT))
endif
ifeq ($(wildcard dist/index.html),)
$(shell rm -f $(WEB_STAMP))
endif
$(WEB_STAMP): $(WEB_INPUTS) $(WEB_VARS_FILE) $(BOOTSTRAP_STAMP)
	npm run --silent build
	@touch $@

web: $(WEB_STAMP)

# The same application built with cloud features, for the cloud journey (e2e/lib/nube.mjs): its
# cloud address is a name the journey's browser maps to a fake cloud service on 127.0.0.1.
NUBE_STAMP := $(BUILD)/web-nube.stamp
export QELO_E2E_DIST_NUBE := $(abspath $(BUILD))/dist-nube
ifeq ($(wildcard $(QELO_E2E_DIST_NUBE)/index.html),)
$(shell rm -f $(NUBE_STAMP))
endif
$(NUBE_STAMP): $(WEB_INPUTS) e2e/lib/nube.mjs $(BOOTSTRAP_STAMP)
	node e2e/lib/nube.mjs
	@touch $@

web-nube: $(NUBE_STAMP)

$(BUILD)/CMakeCache.txt: $(SYSTEM_STAMP)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# The program's code without the web files it embeds: it compiles while the npm dependencies are
# installed and the web bundle is built.
core: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target qelo_core embed_web_files

# The programs the journeys drive (the app and the tool that prepares a database for the LAN
# server), built before the test programs so that the journeys need not wait for those. Each
# build in the tree waits for the one before it: two at once would race.
programs: web core
	cmake --build $(BUILD) -j $(JOBS) --target qelo qelo_prepare_db

# Everything CMake builds: the program, its tools and both test programs.
native: programs
	cmake --build $(BUILD) -j $(JOBS)

build: native

# The program alone, for running it.
program: web $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target qelo

run: program
	./$(BUILD)/qelo

# The server on the database `make run` opens, as a shop runs it beside the window. It never
# migrates: the database is brought to the current schema first, as the window would at its start.
# For a scratch database apart from the window's: `make serve APPDATA=$PWD/.data`; on another port
# than 8787: `make serve PORT=9000`.
serve: programs
	./$(BUILD)/qelo_prepare_db
	QELO_FRONTEND_DIST=$(CURDIR)/dist ./$(BUILD)/qelo --serve$(if $(PORT), --port '$(PORT)')

check-web: $(BOOTSTRAP_STAMP)
	npm run --silent typecheck
	npm run --silent lint

test-native: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 600

test-web: $(BOOTSTRAP_STAMP)
	npm run --silent test:unit

test-e2e: programs web-nube
	@if [ -f e2e/run.mjs ]; then npm run --silent test:e2e; fi

# Tests see the days and hours as a shop in Colombia does, whatever the machine's own zone.
test check-web test-native test-web test-e2e: export TZ := America/Bogota

# The checks and test runs that need nothing of one another run side by side: the type check and
# the unit tests start while the programs build, the journeys once both web builds are done. Their
# lines come as they are printed, so a long run shows its progress; a failure stops the run once
# the parts under way have ended.
test:
	@$(MAKE) --no-print-directory -j4 check-web test-native test-web test-e2e

# Below six processors (where the journeys run two files at a time rather than three), journeys
# asked for together with the unit tests start once those have ended. Vitest starts a process for
# each unit test file and gives it a fixed minute to answer, which no setting changes: on two
# processors a start took up to 18 s beside two browser journeys and 42 s at load 48, against 3 s
# beside the builds and the type check, and once one took longer and its file's tests never ran.
# Vitest's ways of starting fewer processes change what the tests see: in its VM pools an error of
# Node's own fetch is no `Error` of the test's world, and files run one after another in a process
# find the modules as the one before left them.
ifneq ($(and $(filter test-web,$(MAKECMDGOALS)),$(filter test-e2e,$(MAKECMDGOALS)),$(shell [ "$$(nproc)" -lt 6 ] && echo few)),)
test-e2e: test-web
endif

bench: build
	@if [ -f bench/run.sh ]; then bash bench/run.sh; else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD) dist
