# Entry points: `make run` starts the program, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
ASSESSMENT ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/quorvex/assessment

.PHONY: all deps build run test bench fuzz install clean

all: build

deps:
	tools/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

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

bench: deps build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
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
	rm -rf $(BUILD) $(BUILD)-fuzz
