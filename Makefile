BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench package clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a display the window cannot open: the batch mode shows the program at work on
# its samples instead.
run: build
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

# The package alone in its own folder, the container image's build context.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB >/dev/null && mkdir -p package && rm -f package/tamberlow_*.deb \
		&& mv tamberlow_*.deb package/ && echo "$(BUILD_DIR)/package/$$(cd package && ls tamberlow_*.deb)"

clean:
	rm -rf $(BUILD_DIR)
