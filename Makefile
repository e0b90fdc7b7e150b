# The two commands: `make demo` and `make test`. Both install what is missing, build,
# prepare the Wine prefix and run. `make help` lists the targets and variables (from the
# "#:" lines above them).
#: the build folder
BUILD ?= build
#: parallel compile jobs
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo bench soak fleet fuzz clean help

#: the same as build
all: build

#: install the packages the build and the tests need (apt-get, only what is missing)
deps:
	@bash scripts/install-deps.sh

#: configure the cross build in BUILD
configure: deps
	@# The toolchain file is read by the first configure only; given again, CMake warns that it went unused.
	@cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake) >/dev/null

#: build everything into BUILD
build: configure
	@# CMake's makefiles are sub-makes of this one: without the option each prints its directory twice.
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

#: build, then every test through CTest (CTEST_ARGS go to ctest, e.g. CTEST_ARGS="-j6 -L script")
test: build
	@bash scripts/run-tests.sh $(BUILD)

#: build, then run the demo application
demo: build
	@bash scripts/run-demo.sh $(BUILD)

#: build, then every benchmark under bench/
bench: build
	@bash scripts/run-bench.sh $(BUILD)

#: 500 start-ups four at a time with random faults on one application folder; prints its counts (a minute or two)
soak: build
	@bash scripts/run-soak.sh $(BUILD)

#: 32 client installations 8 at a time against nginx behind a caching nginx, then a folder; prints each round
fleet: build
	@bash scripts/run-fleet.sh $(BUILD) 32 8

# Native libFuzzer runs of the parsers of outside bytes, FUZZ_SECONDS per target.
#: seconds of fuzzing per target
FUZZ_SECONDS ?= 60
#: explore every fuzz target for FUZZ_SECONDS
fuzz: deps
	@bash tests/fuzz/run-fuzz.sh explore $(BUILD)/fuzz-explore $(FUZZ_SECONDS)

#: remove BUILD (its wineserver ended first)
clean:
	@if [ -d $(BUILD)/wineprefix ]; then WINEPREFIX=$(abspath $(BUILD))/wineprefix wineserver -k 2>/dev/null || true; fi
	rm -rf $(BUILD)

#: this list
help:
	@awk -v nproc="$$(nproc)" \
	    '/^#:/ { note = substr($$0, 4); next } \
	     /^[a-z][a-z-]*:/ { sub(/:.*/, ""); printf "  make %-10s %s\n", $$0, note; note = ""; next } \
	     /^[A-Z_]+ \?=/ { value = substr($$0, index($$0, "=") + 2); \
	                      if (value == "$$(shell nproc)") value = "the number of processors, " nproc " here"; \
	                      printf "  %-15s %s (default: %s)\n", $$1, note, value; note = ""; next } \
	     { note = "" }' $(firstword $(MAKEFILE_LIST))
	@echo "  CTEST_ARGS      arguments of ctest in make test (e.g. -j6, -R NAME, -L LABEL)"
