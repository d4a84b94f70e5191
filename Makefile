# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?= -w
# The pinned versions (LLVM_MAJOR, ...), each in that one place.
include versions.env
# The normal build uses CXX (GCC unless you say otherwise). The sanitizer
# build uses Clang with LLVM's libc++: Clang's sanitizers are the reference
# ones, and a second standard library shows what the first lets slip.
ASAN_CXX ?= clang++-$(LLVM_MAJOR)
ASAN_LIBCXX = $(if $(findstring clang,$(ASAN_CXX)),ON,OFF)
# More configure options for both builds, e.g. warnings as errors in CI:
# make test CMAKE_ARGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON
CMAKE_ARGS ?=
# Each test process that shows a window starts an X server of its own
# (tests/support/displaymain.cpp), so the tests neither need nor disturb a
# desktop; what they would reach of one is taken from them. The cross-built
# tests run under Wine, which needs a display too: a private X server
# (-noreset: the server must not reset when its last client goes, or a
# program starting just then loses its connection).
NO_DESKTOP = env -u DISPLAY -u WAYLAND_DISPLAY
XVFB_RUN = xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset"
# The Windows build, cross-compiled with mingw-w64 (`make windows`).
WINDOWS_DIR ?= build-windows
# The browser build, with Emscripten (`make web`).
WEB_DIR ?= build-web

# Where `make install` puts the program; DESTDIR, when given, stages the
# files under another root, as packaging does.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps-run deps-test configure configure-run build run install package test build-asan test-asan \
        bench bench-web configure-windows windows windows-ready test-windows configure-web web serve-web test-web \
        lint clean

# Targets that configure and build $(BUILD_DIR) may run at once (CI runs make
# test-windows beside make test): each configure and each build holds a lock
# on the folder, so that one writes it at a time.
BUILD_DIR_LOCK = mkdir -p "$(BUILD_DIR)" && flock "$(BUILD_DIR)"
BUILD_IN_BUILD_DIR = $(BUILD_DIR_LOCK) cmake --build "$(BUILD_DIR)" -j $(JOBS)

# Every path goes to the shell quoted, and none passes through make's own
# path functions, which split at spaces: a clone may lie in a folder such as
# "My Projects".
# The zips and the Wine prefix that make test-windows and make test-web
# once left in the cache go from a build folder configured before.
CONFIGURE = $(BUILD_DIR_LOCK) cmake -S . -B "$(BUILD_DIR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$(CXX)" \
            -UVEMTOR_WINDOWS_ZIP -UVEMTOR_WEB_ZIP -UVEMTOR_TEST_WINEPREFIX
# A run needs no test framework: a build folder that `make run` creates has
# the test suite (CTest's BUILD_TESTING) off, so GoogleTest is not needed to
# configure it; one that `make test` has set up keeps the suite on.
RUN_TESTING = $$([ -f "$(BUILD_DIR)/CMakeCache.txt" ] || echo -DBUILD_TESTING=OFF)

# The CTest labels of the scenarios' platforms, '|'-separated, by the make
# target that runs them, as tests/platforms.txt lists them: those that
# target $(1) runs, and those of every other target.
PLATFORM_LABELS = $(or $(shell awk '!/^\#/ && NF && ($$3 == "$(1)") == ("$(2)" == "") && \
                                    !seen[$$2]++ {print $$2}' tests/platforms.txt | paste -sd'|'), \
                       $(error tests/platforms.txt has no platform for $(1)))
LABELS_OF = $(call PLATFORM_LABELS,$(1))
LABELS_BESIDE = $(call PLATFORM_LABELS,$(1),beside)

# What building, running and the no-display picture need; the test tools
# come with the test commands only.
deps-run:
	@bash scripts/install-deps.sh run

deps-test:
	@bash scripts/install-deps.sh test

configure-run: deps-run
	$(CONFIGURE) $(RUN_TESTING) $(CMAKE_ARGS)

configure: deps-test
	$(CONFIGURE) -DBUILD_TESTING=ON $(CMAKE_ARGS)

build: configure
	$(BUILD_IN_BUILD_DIR)

# Builds only what it runs, the program and its shader files, so that a
# first run does not wait for the test suite.
run: configure-run
	$(BUILD_IN_BUILD_DIR) --target vemtor
	@bash scripts/run.sh "$(BUILD_DIR)" $(ARGS)

# Both build only the program (and what installs with it) before installing it.
install: configure-run
	$(BUILD_IN_BUILD_DIR) --target vemtor
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD_DIR)" --prefix "$(PREFIX)"

# The Debian package build/vemtor_VERSION_ARCH.deb, from CPack's DEB generator.
package: configure-run
	@bash scripts/install-deps.sh package
	$(BUILD_IN_BUILD_DIR) --target vemtor
	cd "$(BUILD_DIR)" && cpack -G DEB

# The Windows program's tests (label windows) are make test-windows's, the
# browser's (label web) make test-web's.
test: build
	cd "$(BUILD_DIR)" && $(NO_DESKTOP) ctest --output-on-failure -j $(JOBS) -LE "$(call LABELS_BESIDE,test)"

# The sanitizer build without its tests, which CI builds while the GCC
# build's tests run.
build-asan: deps-test
	cmake -S . -B "$(ASAN_DIR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$(ASAN_CXX)" \
	      -DVEMTOR_SANITIZE=ON -DVEMTOR_LIBCXX=$(ASAN_LIBCXX) $(CMAKE_ARGS)
	cmake --build "$(ASAN_DIR)" -j $(JOBS)

# Its suite leaves the Windows and the browser programs to their own targets
# too.
test-asan: build-asan
	cd "$(ASAN_DIR)" && $(NO_DESKTOP) ctest --output-on-failure -j $(JOBS) -LE "$(call LABELS_BESIDE,test)"

# The paused program's figures include Wine's when `make windows` has built it.
bench: build
	@WINDOWS_DIR="$(WINDOWS_DIR)" bash scripts/bench.sh "$(BUILD_DIR)"

# The page's figures (bench/vemtor_webbench.cpp) in the web tests' browsers:
# of the zip of `make web`, or of the one VEMTOR_WEB_ZIP names, for which
# nothing is built for the web.
bench-web: deps-test $(if $(VEMTOR_WEB_ZIP),,web)
	$(CONFIGURE) -DBUILD_TESTING=ON $(CMAKE_ARGS)
	$(BUILD_IN_BUILD_DIR) --target vemtor_webbench
	zip="$(VEMTOR_WEB_ZIP)" && { [ -n "$$zip" ] || zip=$$(bash scripts/built-zip.sh "$(WEB_DIR)" web); } && \
	zip=$$(realpath "$$zip") && cd "$(BUILD_DIR)/bench" && VEMTOR_WEB_ZIP="$$zip" ./vemtor_webbench

# The Windows build: the cross compiler and Wine from Debian, SDL2 and GLEW
# built for Windows once into a cache outside the clone (the script prints
# its prefix), then the program and its zip in $(WINDOWS_DIR). It optimises
# as the Linux build does (-O2) but without debug information, which the
# stripped zip would drop anyway: that makes the build and its tests a
# quarter faster. NDEBUG stays unset, so assertions hold there too.
configure-windows:
	@bash scripts/install-deps.sh windows
	deps=$$(JOBS=$(JOBS) bash scripts/windows-deps.sh) && \
	cmake -S . -B "$(WINDOWS_DIR)" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
	      -DVEMTOR_WINDOWS_DEPS="$$deps" -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_CXX_FLAGS_RELEASE=-O2 $(CMAKE_ARGS)

# vemtor.exe with its shader files beside it, and the zip for Windows users.
windows: configure-windows
	cmake --build "$(WINDOWS_DIR)" -j $(JOBS) --target vemtor_zip

# The Windows tests under Wine, on a private X server as `make test`: the
# cross-built unit tests in $(WINDOWS_DIR) (on its Wine prefix), then
# vemtor.exe as the zip delivers it, driven by e2e_windows_test of the native
# build in $(BUILD_DIR), which builds only that test and its support. Both
# use the one prefix, so that it is made (a wineboot) once.
#
# windows-ready is what they need besides: the whole Windows build and the
# prefix. A missing prefix is made beside the build (some 13 s, mostly on one
# core: SDL2's configure leaves the other idle while it checks one thing
# after another), with no display, as the tests' own X server is not up yet;
# the boot is waited for whatever the build's outcome.
WINDOWS_PREFIX = $(if $(filter /%,$(WINDOWS_DIR)),$(WINDOWS_DIR),$(CURDIR)/$(WINDOWS_DIR))/wine
windows-ready:
	@bash scripts/install-deps.sh windows
	{ [ -f "$(WINDOWS_PREFIX)/system.reg" ] || env -u DISPLAY -u WAYLAND_DISPLAY \
	  VEMTOR_WINEPREFIX="$(WINDOWS_PREFIX)" bash scripts/wine-run.sh cmd.exe /c exit; } & boot=$$!; \
	$(MAKE) --no-print-directory windows && cmake --build "$(WINDOWS_DIR)" -j $(JOBS); built=$$?; \
	booted=0; wait $$boot || booted=$$?; \
	[ $$booted -eq 0 ] || echo "making the Wine prefix $(WINDOWS_PREFIX) failed" >&2; \
	[ $$built -eq 0 ] && [ $$booted -eq 0 ]

#
# The zip and the prefix reach e2e_windows_test through the environment of
# its ctest run, never through $(BUILD_DIR)'s CMake cache, which a later
# `make test` would read.
test-windows: deps-test windows-ready
	cd "$(WINDOWS_DIR)" && VEMTOR_WINEPREFIX="$(WINDOWS_PREFIX)" \
	  $(XVFB_RUN) ctest --output-on-failure -j $(JOBS)
	$(CONFIGURE) -DBUILD_TESTING=ON $(CMAKE_ARGS)
	$(BUILD_IN_BUILD_DIR) --target e2e_windows_test e2e_scenarios_test
	zip=$$(bash scripts/built-zip.sh "$(WINDOWS_DIR)" win64) && cd "$(BUILD_DIR)" && \
	VEMTOR_WINDOWS_ZIP="$$zip" VEMTOR_WINEPREFIX="$(WINDOWS_PREFIX)" \
	  $(NO_DESKTOP) ctest --output-on-failure --no-tests=error -j $(JOBS) -L "$(call LABELS_OF,test-windows)"

# The browser build: Debian's Emscripten, SDL2 built for the web once into a
# cache outside the clone (the script prints its prefix), then the page, the
# program and the zip in $(WEB_DIR). -O2 as the other builds, without debug
# information. Its tests run in a browser, from the native build (test-web).
# SDL2 and GLM are found again in the prefix every time: a build folder kept
# the library of the recipe it was first configured with, whatever prefix it
# was given since.
configure-web:
	@bash scripts/install-deps.sh web
	deps=$$(JOBS=$(JOBS) bash scripts/web-deps.sh) && \
	cmake -S . -B "$(WEB_DIR)" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-emscripten.cmake \
	      -USDL2_DIR -UGLM_INCLUDE_DIR \
	      -DVEMTOR_WEB_DEPS="$$deps" -DCMAKE_BUILD_TYPE=Release \
	      -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DBUILD_TESTING=OFF $(CMAKE_ARGS)

# index.html, vemtor.js, vemtor.wasm and the shader pair, and the zip for a
# static web server.
web: configure-web
	cmake --build "$(WEB_DIR)" -j $(JOBS) --target vemtor_web_zip

# Serves the page's files on 127.0.0.1, on a port that is free, until
# Ctrl+C: the folder the zip is packed from, which holds what the zip holds,
# and not $(WEB_DIR) around it, whose CMake cache tells the build machine's
# paths.
serve-web: web
	@zip=$$(bash scripts/built-zip.sh "$(WEB_DIR)" web) && \
	exec /usr/bin/python3 scripts/serve-web.py "$${zip%.zip}"

# The web build's tests in Chromium, Firefox and WebKitGTK: e2e_web_test and the
# scenarios' browser rows, of the native build in $(BUILD_DIR), serve the
# zip of `make web` and drive the browser.
# The zip reaches it as test-windows's does, through its ctest run's
# environment; so does the web audit that its Lighthouse test runs, pinned
# and installed into a cache outside the clone by scripts/lighthouse-deps.sh.
test-web: deps-test web
	$(CONFIGURE) -DBUILD_TESTING=ON $(CMAKE_ARGS)
	$(BUILD_IN_BUILD_DIR) --target e2e_web_test e2e_scenarios_test
	lighthouse=$$(bash scripts/lighthouse-deps.sh) && \
	zip=$$(bash scripts/built-zip.sh "$(WEB_DIR)" web) && cd "$(BUILD_DIR)" && \
	VEMTOR_WEB_ZIP="$$zip" VEMTOR_LIGHTHOUSE="$$lighthouse" ctest --output-on-failure --no-tests=error -j $(JOBS) -L "$(call LABELS_OF,test-web)"

# What CI checks first, in seconds: the C++ laid out as .clang-format says,
# the shell scripts clean under shellcheck (.shellcheckrc), and the Python
# clean under pyflakes and laid out as pycodestyle says, to the C++'s column
# limit. A layout fix is `clang-format-$(LLVM_MAJOR) -i FILE...`.
PYTHON_LINT = tests/support/*.py scripts/*.py
lint:
	@bash scripts/install-deps.sh lint
	find jni/src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | \
	  xargs -0 clang-format-$(LLVM_MAJOR) --dry-run -Werror
	shellcheck scripts/*.sh .ci/run tests/support/*.sh
	pyflakes3 $(PYTHON_LINT)
	pycodestyle --max-line-length=100 $(PYTHON_LINT)

clean:
	rm -rf "$(BUILD_DIR)" "$(ASAN_DIR)" "$(WINDOWS_DIR)" "$(WEB_DIR)"
