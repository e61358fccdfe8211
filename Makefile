# make run   installs what is missing, builds a Release tirn and starts the terminal game
# make test  the same set-up, then every test through CTest
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps configure build run test soak fuzz bench loadtest clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/tirn

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'soak|fuzz'

soak: build
	@cd $(BUILD) && ctest --output-on-failure -L soak

fuzz: build
	@cd $(BUILD) && ctest --output-on-failure -L fuzz

bench: build
	@scripts/install-deps.sh bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) --target tirn_bench -j $(JOBS)
	@./$(BUILD)/tirn_bench

# A fixed load scenario against a fresh -webserve process (a benchmark, not a pass/fail test).
loadtest: build
	@bench/load/smoke.sh $(BUILD)/tirn $(BUILD)/tirn_load -players 200 -spectators 200 -interval 500 -duration 20 -ramp 5

clean:
	rm -rf $(BUILD)
