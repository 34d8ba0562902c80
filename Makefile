BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CI builds so).
WERROR ?= OFF

.PHONY: deps configure build program run test bench package sanitize tsan fuzz format-check format tidy clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLOW_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what runs: the program, its engine's worker and the program folder's files, not the
# tests, benchmarks and package files.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tamberlow

# Without a display the window cannot open: the batch mode shows the program at work on
# its samples instead.
run: program
	@if [ -n "$${DISPLAY}$${WAYLAND_DISPLAY}$${QT_QPA_PLATFORM}" ]; then \
		$(BUILD_DIR)/tamberlow; \
	else \
		echo "No display: Tamberlow's window needs one. Reducing the samples with tamberlow --batch into $(BUILD_DIR)/demo-output/ instead."; \
		$(BUILD_DIR)/tamberlow --batch --output $(BUILD_DIR)/demo-output $(BUILD_DIR)/Samples; \
	fi

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@BUILD_DIR=$(BUILD_DIR) bench/reduction-run.sh
	@BUILD_DIR=$(BUILD_DIR) bench/scan-folder.sh
	@BUILD_DIR=$(BUILD_DIR) bench/batch-run.sh
	@BUILD_DIR=$(BUILD_DIR) bench/update-run.sh
	@BUILD_DIR=$(BUILD_DIR) bench/compression.sh
	@BUILD_DIR=$(BUILD_DIR) bench/memory.sh
	@BUILD_DIR=$(BUILD_DIR) bench/image-shapes.sh
	@BUILD_DIR=$(BUILD_DIR) bench/level-order.sh
	@BUILD_DIR=$(BUILD_DIR) bench/apng.sh

# The package alone in its own folder, the container image's build context.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB >/dev/null && mkdir -p package && rm -f package/tamberlow_*.deb \
		&& mv tamberlow_*.deb package/ && echo "$(BUILD_DIR)/package/$$(cd package && ls tamberlow_*.deb)"

# Every suite with AddressSanitizer and UBSan, in their own build folder (the window's
# offscreen). The e2e, install and scale-out tests are not suites: they drive the program
# as users and machines do.
SANITIZE_DIR ?= build-sanitize
# Left out: the suites that run the engine's worker with its memory limit (the window's run,
# the batch mode on the built program, PngSuite, the batch at scale, the workers' ends). The
# limit is one of address space, and AddressSanitizer's shadow already takes far more than
# any limit allows, so the sanitized worker cannot map memory and ends at once.
SANITIZE_LEFT_OUT ?= tst_reductionrun tst_batchmode tst_batchscale tst_pngsuite tst_engineworkers
SANITIZE_SUITES ?= $(filter-out $(SANITIZE_LEFT_OUT),$(sort $(basename $(notdir \
	$(wildcard tests/core/tst_*.cpp tests/engine/tst_*.cpp tests/cli/tst_*.cpp tests/gui/tst_*.cpp)))))
space := $(subst ,, )

sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTAMBERLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $(SANITIZE_SUITES)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS) \
		-R '^($(subst $(space),|,$(SANITIZE_SUITES)))$$'

# The engine's and the core's suites with ThreadSanitizer, in their own build folder. Qt's
# own locks are invisible to it: tsan.supp says which of Qt's frames it may not blame.
TSAN_DIR ?= build-tsan
TSAN_SUITES ?= $(sort $(basename $(notdir $(wildcard tests/core/tst_*.cpp tests/engine/tst_*.cpp))))
# QProcess starts its children vfork-style from a process that has threads; the sanitizer
# takes that for a fork and would stop the suite at its next thread, though the child only
# runs exec.
TSAN_RUN_OPTIONS = suppressions=$(CURDIR)/tsan.supp die_after_fork=0 second_deadlock_stack=1

tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTAMBERLOW_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_SUITES)
	@cd $(TSAN_DIR) && TSAN_OPTIONS="$(TSAN_RUN_OPTIONS) $(TSAN_OPTIONS)" \
		ctest --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(TSAN_SUITES)))$$'

# libFuzzer targets (clang) run for FUZZ_SECONDS each; fails on a finding.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS ?= fuzz_engine fuzz_engine_crc fuzz_animation fuzz_chunks fuzz_deflate

fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DTAMBERLOW_FUZZ=ON -DTAMBERLOW_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZERS)
	@FUZZ_DIR=$(FUZZ_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZERS)

# Every C and C++ file as .clang-format lays it out: format-check fails naming the others,
# format rewrites them.
format-check: deps
	@scripts/check-format.sh

format: deps
	@scripts/check-format.sh --fix

# clang-tidy's checks in .clang-tidy over every source file of the build; any finding fails.
tidy: build
	@JOBS=$(JOBS) scripts/run-tidy.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR)
