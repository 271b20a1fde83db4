# Front door of the build: `make run` and `make test` work on a fresh Debian 12 machine.
# Each stage prints one line; its whole output goes to $(BUILD)/logs/<stage>.log (V=1 shows it).
BUILD ?= build
TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
STAGE = bash scripts/stage
# Sanitizer and fuzzing builds live in folders of their own.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?=
TEST_NAME ?= test
# Named in each stage's line when the build is not the normal one: "build (asan): done".
TAG ?=
space := $(subst x, ,x)
STAGE_TAG = $(if $(TAG),$(space)($(TAG)))

.PHONY: all setup configure build run test suite test-asan test-tsan fuzz bench assets-sheet install \
	package format clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@$(STAGE) "configure$(STAGE_TAG)" $(BUILD)/logs/configure.log \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS)

build: configure
	@$(STAGE) "build$(STAGE_TAG)" $(BUILD)/logs/build.log cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-app $(BUILD)

# The whole suite of the normal build. CI (.ci/run) runs it and then `make test-asan`.
test: suite

# The whole suite of one build folder.
suite: build
	@JOBS=$(JOBS) bash scripts/run-tests $(BUILD) $(TEST_NAME)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, or ThreadSanitizer.
test-asan:
	@UBSAN_OPTIONS=$${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
	  $(MAKE) --no-print-directory suite BUILD=$(ASAN_BUILD) TEST_NAME=test-asan TAG=asan \
	  CMAKE_FLAGS="-DYM_SANITIZE=address,undefined $(CMAKE_FLAGS)"

test-tsan:
	@$(MAKE) --no-print-directory suite BUILD=$(TSAN_BUILD) TEST_NAME=test-tsan TAG=tsan \
	  CMAKE_FLAGS="-DYM_SANITIZE=thread $(CMAKE_FLAGS)"

# make fuzz [FUZZ_SECONDS=300] [FUZZ_TARGETS="wav script"]: every libFuzzer target in turn, for
# FUZZ_SECONDS each, at the lowest priority (clang build in $(FUZZ_BUILD)).
fuzz:
	@bash scripts/setup fuzz
	@$(STAGE) "configure (fuzz)" $(FUZZ_BUILD)/logs/configure.log \
	  cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYM_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	@$(STAGE) "build (fuzz)" $(FUZZ_BUILD)/logs/build.log \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-targets
	@bash scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	@bash scripts/run-bench $(BUILD)

assets-sheet: build
	@cmake --build $(BUILD) --target assets-sheet

# make install PREFIX=/opt/yulemimic (DESTDIR=... stages it elsewhere, as packagers do).
install: build
	@$(STAGE) "install to $(DESTDIR)$(PREFIX)" $(BUILD)/logs/install.log \
	  cmake --install $(BUILD) --prefix $(PREFIX)

# Debian packages of the app (and of the promotion server) into $(BUILD)/packages.
package: build
	@$(STAGE) package $(BUILD)/logs/package.log \
	  cpack -G DEB --config $(BUILD)/CPackConfig.cmake -B $(abspath $(BUILD))/packages
	@ls -1 $(BUILD)/packages/*.deb

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	@rm -rf $(BUILD)
