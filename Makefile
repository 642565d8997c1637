# The two commands of the README, plus the benchmarks.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench build deps test-deps clean

run: deps build
	./$(BUILD)/quillory

# The benchmarks are built (not run) with the tests, so that they never rot.
test: test-deps build
	cmake --build $(BUILD) --target bench_all -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --timeout 600

bench: test-deps build
	cmake --build $(BUILD) --target bench_all -j $(JOBS)
	for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

deps:
	bash scripts/install_deps.sh run

test-deps:
	bash scripts/install_deps.sh test

clean:
	rm -rf $(BUILD)
