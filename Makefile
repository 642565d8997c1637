# The two commands of the README, plus the benchmarks and the sanitizer run.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# CI passes WERROR=ON: a warning fails the build there.
WERROR ?= OFF
# Left out of the sanitizer run: the page tests (ui_*) drive chromium through
# node and the LibreOffice test converts a file that python-docx already
# reads in the same suite; both spend their time in other programs, not in
# ours.
ASAN_EXCLUDE ?= ^ui_|LibreOffice

.PHONY: run test test-asan bench build deps test-deps clean format format-check layers-check

run: deps build
	./$(BUILD)/quillory

# The benchmarks are built (not run) with the tests, so that they never rot.
test: test-deps build
	cmake --build $(BUILD) --target bench_all -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure --timeout 600

bench: test-deps build
	cmake --build $(BUILD) --target bench_all -j $(JOBS)
	for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done
	@echo "== страницы в chromium"
	node tests/ui/pages.bench.mjs $(BUILD)/quillory

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite once more, built with AddressSanitizer and UBSan.
test-asan: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_SANITIZE=ON \
	  -DQUILLORY_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure --timeout 600 -E '$(ASAN_EXCLUDE)'

deps:
	bash scripts/install_deps.sh run

test-deps:
	bash scripts/install_deps.sh test

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Lays out every C++ file as .clang-format says; CI checks it (format-check).
format:
	bash scripts/check_format.sh --fix

format-check: test-deps
	bash scripts/check_format.sh

# Every #include in src/ points down the module layers (rules in the script).
layers-check:
	bash scripts/check_layers.sh
