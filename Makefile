# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?= -w
# Tests get a private X server, so they neither need nor disturb a desktop.
# -noreset: the server must not reset when its last client goes, or a program
# starting just then loses its connection.
XVFB_RUN = xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset"

.PHONY: deps build run test test-asan bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR) $(ARGS)

test: build
	cd $(BUILD_DIR) && $(XVFB_RUN) ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMTOR_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && $(XVFB_RUN) ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
