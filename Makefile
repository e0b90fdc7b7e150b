# The two commands: `make demo` and `make test`. Both install what is missing, build,
# prepare the Wine prefix and run.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD)

demo: build
	@bash scripts/run-demo.sh $(BUILD)

bench: build
	@bash scripts/run-bench.sh $(BUILD)

# Native libFuzzer runs of the parsers of outside bytes, FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash tests/fuzz/run-fuzz.sh explore $(BUILD)/fuzz-explore $(FUZZ_SECONDS)

clean:
	@if [ -d $(BUILD)/wineprefix ]; then WINEPREFIX=$(abspath $(BUILD))/wineprefix wineserver -k 2>/dev/null || true; fi
	rm -rf $(BUILD)
