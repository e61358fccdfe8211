# make run   installs what is missing, builds a Release tirn and starts the terminal game
# make test  the same set-up, then every test through CTest (not the long runs, benchmarks
#            and pictures below)
# make bench     the benchmarks: bench/ (Google Benchmark), then the browser benchmarks
# make pictures  remakes the documentation's pictures (into docs/): the 3D scene, and the game
#                page played at 1280 x 800 and on a touch phone at 390 x 844
# make fuzz      builds the fuzzers with clang and runs each for FUZZ_SECONDS (default 20)
# make crash     kills each server 100 times at random moments while a client plays
# make sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build: every test, then a soak
# make tsan      ThreadSanitizer build: the end-to-end tests of the servers
BUILD ?= build
# Labels of the tests `make test` leaves out: long runs, benchmarks and picture making.
NOT_TESTS = soak|fuzz|crash
JOBS  ?= $(shell nproc)
FUZZ_SECONDS ?= 20
SOAK_GAMES   ?= 100

.PHONY: all deps configure build run test soak crash fuzz sanitize tsan bench pictures loadtest realm clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/tirn

# Two nodes, their Redis and HAProxy on this machine (see docs/scaling.md); Ctrl-C stops all.
realm: build
	@scripts/realm.sh $(BUILD)/tirn

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE '$(NOT_TESTS)'

soak: build
	@cd $(BUILD) && ctest --output-on-failure -L soak

crash: build
	@cd $(BUILD) && ctest --output-on-failure -L crash

fuzz: configure
	@cmake -S . -B $(BUILD) -DTIRN_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cd $(BUILD) && ctest --output-on-failure -L fuzz

# Sanitizer builds live in folders of their own; the errors they find stop the run.
SAN_FLAGS  = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer

sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$(SAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(SAN_FLAGS)" >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE '$(NOT_TESTS)'
	@cd build-asan && TIRN_SOAK_GAMES=$(SOAK_GAMES) ./tirn_soak --gtest_filter=Soak.*

tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(TSAN_FLAGS)" >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target tirn test_e2e
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L e2e \
	  -R 'Telnet|Web|Daemon'

bench: build
	@scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --target tirn_bench -j $(JOBS)
	@./$(BUILD)/tirn_bench
	@$(BROWSER_RUN) tests/browser/render_benchmark.test.mjs tests/browser/pages_benchmark.test.mjs

# The pictures are written to $(BUILD)/browser/ and copied into docs/.
pictures: build
	@export TIRN_UPDATE_DOCS=1 && $(BROWSER_RUN) tests/browser/pictures.test.mjs

# The browser benchmarks and pictures are not tests (they measure, or remake images) and stay
# out of CTest: this runs them as the browser tests run, on freshly recorded frames.
BROWSER_OUT = $(abspath $(BUILD))/browser
BROWSER_RUN = mkdir -p $(BROWSER_OUT) && ./$(BUILD)/tirn_record_frames $(BROWSER_OUT)/frames.json && \
  TIRN_BINARY=$(abspath $(BUILD))/tirn TIRN_FRAMES=$(BROWSER_OUT)/frames.json TIRN_BROWSER_OUT=$(BROWSER_OUT) \
  node --test --test-concurrency=1

# A fixed load scenario against a fresh -webserve process (a benchmark, not a pass/fail test).
loadtest: build
	@bench/load/smoke.sh $(BUILD)/tirn $(BUILD)/tirn_load -players 200 -spectators 200 -interval 500 -duration 20 -ramp 5

clean:
	rm -rf $(BUILD)

# make install   the program and its systemd service (dist/). PREFIX (default /usr/local) and
# DESTDIR work as usual: `make install DESTDIR=pkg PREFIX=/usr` stages a package. Installed
# straight onto this machine (no DESTDIR), it also makes the service's user and reloads systemd.
PREFIX      ?= /usr/local
BINDIR      ?= $(PREFIX)/bin
UNITDIR     ?= $(PREFIX)/lib/systemd/system
SYSUSERSDIR ?= $(PREFIX)/lib/sysusers.d

.PHONY: install uninstall

install: configure
	@cmake --build $(BUILD) --target tirn -j $(JOBS)
	install -D -m 0755 $(BUILD)/tirn $(DESTDIR)$(BINDIR)/tirn
	@mkdir -p $(DESTDIR)$(UNITDIR)
	sed 's|@BINDIR@|$(BINDIR)|g' dist/tirn.service.in >$(DESTDIR)$(UNITDIR)/tirn.service
	@chmod 0644 $(DESTDIR)$(UNITDIR)/tirn.service
	install -D -m 0644 dist/tirn.sysusers $(DESTDIR)$(SYSUSERSDIR)/tirn.conf
	@if [ -z "$(DESTDIR)" ]; then \
	  if command -v systemd-sysusers >/dev/null 2>&1; then systemd-sysusers $(SYSUSERSDIR)/tirn.conf; \
	  elif ! id tirn >/dev/null 2>&1; then \
	    useradd --system --home-dir /var/lib/tirn --no-create-home --shell /usr/sbin/nologin tirn; fi; \
	  if [ -d /run/systemd/system ]; then systemctl daemon-reload; fi; \
	fi

uninstall:
	rm -f $(DESTDIR)$(BINDIR)/tirn $(DESTDIR)$(UNITDIR)/tirn.service $(DESTDIR)$(SYSUSERSDIR)/tirn.conf
