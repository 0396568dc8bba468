# Entry points: `make run` starts the program, `make test` runs every test,
# `make test-sanitize` the unit and widget tests under ASan and UBSan.
BUILD ?= build
JOBS ?= $(shell nproc)
ASSESSMENT ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/quorvex/assessment

.PHONY: all deps build run test test-sanitize bench fuzz install clean

all: build

deps:
	tools/install-deps

# Extra configuration, e.g. CMAKE_ARGS=-DQV_WERROR=ON (as CI builds).
CMAKE_ARGS ?=

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The user's assessment lives in $(ASSESSMENT); it is made from the bundled
# sample only when it does not exist yet, so edits are never overwritten.
run: deps build
	@if [ ! -d "$(ASSESSMENT)" ]; then \
	    mkdir -p "$(dir $(ASSESSMENT))" && cp -r $(BUILD)/sample "$(ASSESSMENT)"; \
	    echo "created $(ASSESSMENT) from the sample"; fi
	cd "$(ASSESSMENT)" && exec "$(CURDIR)/$(BUILD)/quorvex"

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# Every test but the end-to-end ones (label e2e: the program under Xvfb), built with
# AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its own. Any report,
# a leak included, fails its test; tests/lsan.supp lists what libraries below Qt keep.
SANITIZE_ENV = ASAN_OPTIONS=abort_on_error=1:halt_on_error=1:detect_leaks=1:check_initialization_order=1 \
    LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test-sanitize: deps
	cmake -S . -B $(BUILD)-sanitize -G Ninja -DQV_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	cd $(BUILD)-sanitize && QT_QPA_PLATFORM=offscreen $(SANITIZE_ENV) \
	    ctest --output-on-failure -j $(JOBS) --timeout 600 -LE e2e

# The benchmarks run under their own X server, so that a click is painted and flushed
# to a display as the user gets it.
bench: deps build
	@xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" sh -c \
	    'for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done'
	python3 bench/startup.py $(BUILD)/quorvex $(BUILD)/bench/minimal_window $(BUILD)/sample 10

# Each fuzz target runs FUZZ_RUNS executions (10 M) in FUZZ_JOBS processes; the
# figures go to $(BUILD)-fuzz/fuzz-report.txt (about 100 minutes on a busy 15-core machine).
fuzz: deps
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	fuzz/run $(BUILD)-fuzz $(or $(FUZZ_RUNS),10000000) $(or $(FUZZ_JOBS),8)

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),$(HOME)/.local)

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(BUILD)-sanitize
