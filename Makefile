# Entry points for newcomers; the build itself is CMake's.
PREFIX ?= /usr/local
DESTDIR ?=
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps test-deps package-deps configure build test demo install uninstall deb bench asan fuzz memcheck lint format clean

all: build

# The build set (the tool and `make demo`); test-deps adds the test tools, package-deps Debian's
# packaging tools (what `make deb` needs besides the build set).
deps:
	bash scripts/install-deps

test-deps:
	bash scripts/install-deps --test

package-deps:
	bash scripts/install-deps --package

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# The tool alone.
build: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target kavrel

# Every test binary, then every CTest entry: unit tests, one entry per end-to-end file, the
# packaging tests and the interop suite; then every skipped case with its reason, from CTest's log
# (which also fails the run when a test rewrote that log).
test: test-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) \
	  --output-log $(BUILD)/Testing/Temporary/LastConsole.log || status=$$?; \
	  /usr/bin/python3 scripts/skip-summary $(BUILD) $(BUILD)/Testing/Temporary/LastConsole.log \
	  || status=1; exit $$status

demo: build
	bash examples/demo.sh $(BUILD)/kavrel

# The stripped tool, its man page and its completions; builds the tool only. A configured build
# directory is used as it is. A destination you may not write to stops the install before
# anything is built, with one line saying what to do instead.
install: deps
	test -f $(BUILD)/CMakeCache.txt || $(MAKE) configure
	bash scripts/check-install-access install $(BUILD) "$(DESTDIR)" "$(PREFIX)"
	cmake --build $(BUILD) -j $(JOBS) --target kavrel
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes the files that install puts below $(DESTDIR)$(PREFIX).
uninstall:
	test -f $(BUILD)/uninstall.cmake || $(MAKE) configure
	bash scripts/check-install-access uninstall $(BUILD) "$(DESTDIR)" "$(PREFIX)"
	DESTDIR="$(DESTDIR)" cmake -DPREFIX="$(PREFIX)" -P $(BUILD)/uninstall.cmake

# kavrel_VERSION_ARCH.deb in build-deb/, built by dpkg-buildpackage from a copy of the tree; needs
# the build set and the packaging tools only (the package is built without its tests).
deb: package-deps
	JOBS=$(JOBS) bash scripts/build-deb build-deb

bench: test-deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKAVREL_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

asan: test-deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

fuzz: test-deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKAVREL_FUZZ=ON \
	  -DKAVREL_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz -j $(JOBS)
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS) -R '^fuzz_'

# clang-format, the include directions and clang-tidy over the tree (scripts/lint).
lint: test-deps configure
	bash scripts/lint $(BUILD)

memcheck: test-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	bash tests/valgrind/run.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz build-bench build-deb
