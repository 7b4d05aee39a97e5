# QV7 top-level make: deps, build, check, bench.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_DEVICE ?= build-device
BUILD_FUZZ   ?= build-fuzz
BUILD_TSAN   ?= build-tsan
# Seconds make soak runs the meter under keys and remote commands in the ThreadSanitizer flavour
# (make check's ctest runs it for 20).
TSAN_SOAK_SECONDS ?= 150
# Tests run at a time in the ThreadSanitizer flavour. Its meters run several times slower, but on
# the test clock their passes no longer wait on the real one: as many as in the other flavours (set
# it lower where a loaded machine makes the meters' timed steps, a thread's stop, miss their bounds).
TSAN_JOBS ?= $(JOBS)
BUILD_RELEASE ?= build-release
# The board's flavours, cross-built for its Cortex-A9 (cmake/armhf.cmake).
BUILD_ARMHF        ?= build-armhf
BUILD_ARMHF_DEVICE ?= build-armhf-device
ARMHF_TOOLCHAIN    := $(CURDIR)/cmake/armhf.cmake
# Seconds each fuzz target runs in make fuzz and in make check, and how many run at a time.
FUZZ_SECONDS       ?= 180
FUZZ_CHECK_SECONDS ?= 10
FUZZ_JOBS          ?= 4
# Seconds make soak (and make fuzz) runs the remote soak against the meter built with ASan and UBSan
# (make check's ctest runs it for 20).
SOAK_SECONDS       ?= 300
JOBS         ?= $(shell nproc)
BENCH_ROOT   ?= $(abspath $(BUILD)/bench-root)

PACKAGES := $(shell grep -v '^\s*\#' packages.txt | grep -v '^\s*$$')
# The sanitized flavours build what they run: no benchmark.
ASAN_CONFIG := -DCMAKE_BUILD_TYPE=Debug -DQV7_SANITIZE=ON -DQV7_BENCHMARKS=OFF
TSAN_CONFIG := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV7_TSAN=ON -DQV7_BENCHMARKS=OFF

.PHONY: deps build check check-plain check-asan check-device check-release check-tsan check-fuzz check-armhf counts bench \
  bench-fresh bench-build bench-run \
  format clean fuzz fuzz-build fuzz-seeds soak

# Installs every Debian package the project needs; quiet when all are there. A package named
# NAME:ARCH is the library of another architecture (the board's, for its cross build): dpkg is told of
# that architecture first. The servers among the packages (vsftpd) are peers that the tests start
# themselves: while they install, a policy that starts no service keeps them off the host.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  for arch in $$(printf '%s\n' $$missing | sed -n 's/^[^:]*:\([a-z0-9]*\)$$/\1/p' | sort -u); do \
	    [ "$$arch" = "$$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$$arch" || $$SUDO dpkg --add-architecture "$$arch" || exit 1; \
	  done; \
	  guard=""; if [ ! -e /usr/sbin/policy-rc.d ]; then \
	    printf '#!/bin/sh\nexit 101\n' | $$SUDO tee /usr/sbin/policy-rc.d >/dev/null && \
	    $$SUDO chmod 755 /usr/sbin/policy-rc.d && guard=1; \
	  fi; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	  status=$$?; [ -z "$$guard" ] || $$SUDO rm -f /usr/sbin/policy-rc.d; exit $$status; \
	fi

# The steps of make check print nothing while they pass (each one's output is kept in a log of its
# build folder); each suite ends with one line, "NAME: P passed, F failed" (tests/check-step).
STEP := tests/check-step

$(BUILD)/build.ninja $(BUILD)/Makefile:
	@$(STEP) run $(BUILD)/check-configure.log -- cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	@$(STEP) run $(BUILD)/check-build.log -- cmake --build $(BUILD) -j $(JOBS)

# Builds everything, runs every test; then again under ASan/UBSan; then compiles the device flavour
# and the optimised Release flavour; then runs every test under ThreadSanitizer; then builds both
# flavours for the board and runs the tests there, under emulation; then runs each fuzz target over
# its corpus and for a few seconds. One suite a target.
check: build
	@$(MAKE) --no-print-directory check-plain
	@$(MAKE) --no-print-directory check-asan
	@$(MAKE) --no-print-directory check-device
	@$(MAKE) --no-print-directory check-release
	@$(MAKE) --no-print-directory check-tsan
	@$(MAKE) --no-print-directory check-armhf
	@$(MAKE) --no-print-directory check-fuzz

check-plain: build
	@$(STEP) ctest plain $(BUILD) -j $(JOBS) --timeout 300

check-asan: deps
	@$(STEP) run $(BUILD_ASAN)/check-configure.log -- cmake -S . -B $(BUILD_ASAN) $(ASAN_CONFIG)
	@$(STEP) run $(BUILD_ASAN)/check-build.log -- cmake --build $(BUILD_ASAN) -j $(JOBS)
	@$(STEP) ctest asan $(BUILD_ASAN) -j $(JOBS) --timeout 600

check-device: deps
	@$(STEP) run $(BUILD_DEVICE)/check-configure.log -- \
	  cmake -S . -B $(BUILD_DEVICE) -DCMAKE_BUILD_TYPE=Release -DQV7_FLAVOUR=device -DQV7_TESTS=OFF
	@$(STEP) run $(BUILD_DEVICE)/check-build.log -- cmake --build $(BUILD_DEVICE) -j $(JOBS)
	@echo "device: built (the device flavour compiles; its tests are the bench's)"

# The Release flavour (-O3), tests and benchmarks included: the optimiser's deeper analysis must find
# nothing to warn about either.
check-release: deps
	@$(STEP) run $(BUILD_RELEASE)/check-configure.log -- cmake -S . -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release
	@$(STEP) run $(BUILD_RELEASE)/check-build.log -- cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@echo "release: built (the -O3 flavour compiles without a warning)"

# The board's own processor, a 32-bit ARM Cortex-A9 with NEON (cmake/armhf.cmake, Debian's cross
# compilers and :armhf libraries): the device flavour compiles; the bench flavour with its tests
# runs every test under qemu-arm, the network tests in their private network as on the PC.
check-armhf: deps
	@$(STEP) run $(BUILD_ARMHF_DEVICE)/check-configure.log -- cmake -S . -B $(BUILD_ARMHF_DEVICE) \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARMHF_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release -DQV7_FLAVOUR=device -DQV7_TESTS=OFF
	@$(STEP) run $(BUILD_ARMHF_DEVICE)/check-build.log -- cmake --build $(BUILD_ARMHF_DEVICE) -j $(JOBS)
	@echo "armhf-device: built (the device flavour compiles for the board)"
	@$(STEP) run $(BUILD_ARMHF)/check-configure.log -- cmake -S . -B $(BUILD_ARMHF) \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARMHF_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV7_BENCHMARKS=OFF
	@$(STEP) run $(BUILD_ARMHF)/check-build.log -- cmake --build $(BUILD_ARMHF) -j $(JOBS)
	@$(STEP) ctest armhf $(BUILD_ARMHF) -j $(JOBS) --timeout 600

check-fuzz: fuzz-build
	@tests/fuzz/run.sh -q $(BUILD_FUZZ) $(FUZZ_CHECK_SECONDS) $(FUZZ_JOBS)

# The ThreadSanitizer flavour: every test, the meter's run under keys on every screen and every
# remote command (tests/e2e/meter_soak_net_test.cpp) among them, restarted now and then, for 20 s
# (make soak runs it for TSAN_SOAK_SECONDS). The first report ends the process that made it, and so
# fails its test.
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
check-tsan: deps
	@$(STEP) run $(BUILD_TSAN)/check-configure.log -- cmake -S . -B $(BUILD_TSAN) $(TSAN_CONFIG)
	@$(STEP) run $(BUILD_TSAN)/check-build.log -- cmake --build $(BUILD_TSAN) -j $(JOBS)
	@$(TSAN_ENV) $(STEP) ctest tsan $(BUILD_TSAN) -j $(TSAN_JOBS) --timeout 900

# The fuzz targets of tests/fuzz: the tree built with clang, the fuzzer's coverage, ASan and UBSan.
fuzz-build: deps
	@$(STEP) run $(BUILD_FUZZ)/check-configure.log -- env CC=clang CXX=clang++ \
	  cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV7_FUZZ=ON -DQV7_TESTS=ON -DQV7_BENCHMARKS=OFF
	@$(STEP) run $(BUILD_FUZZ)/check-build.log -- \
	  cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets fuzz_make_seeds

# Runs each fuzz target for FUZZ_SECONDS (FUZZ_JOBS at a time); what they find is in build-fuzz.
# Then the soaks.
fuzz: fuzz-build
	tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)
	$(MAKE) --no-print-directory soak

# The soaks at their whole length, each in a private network: the remote soak for SOAK_SECONDS
# against the meter built with ASan and UBSan, then the meter under keys and every remote command
# for TSAN_SOAK_SECONDS under ThreadSanitizer (make check runs both for 20 s).
soak: deps
	cmake -S . -B $(BUILD_ASAN) $(ASAN_CONFIG) >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target QV7 qv7-bench e2e_remote_soak_net_test
	QV7_SOAK_SECONDS=$(SOAK_SECONDS) QV7_BUILD_DIR=$(CURDIR)/$(BUILD_ASAN) QV7_SOURCE_DIR=$(CURDIR) \
	  bench/netns-run $(BUILD_ASAN)/tests/e2e_remote_soak_net_test
	cmake -S . -B $(BUILD_TSAN) $(TSAN_CONFIG) >/dev/null
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target QV7 qv7-bench e2e_meter_soak_net_test
	$(TSAN_ENV) QV7_METER_SOAK_SECONDS=$(TSAN_SOAK_SECONDS) QV7_BUILD_DIR=$(CURDIR)/$(BUILD_TSAN) \
	  QV7_SOURCE_DIR=$(CURDIR) bench/netns-run $(BUILD_TSAN)/tests/e2e_meter_soak_net_test

# Writes the seed corpora of tests/fuzz/corpus anew from our own writers.
fuzz-seeds: fuzz-build
	$(BUILD_FUZZ)/fuzz/fuzz_make_seeds tests/fuzz/corpus >/dev/null

# Starts QV7 on the bench with the default scene (a window when a display is there), in a private
# network: root's named namespace qv7-bench, or, for an ordinary user, a user and network namespace
# of its own. It builds what it runs (QV7, qv7-bench, meterlink, the tools and the scenes' streams),
# no test. The bench root BENCH_ROOT is made by the first run and kept: the configuration, the plans,
# the datalogs and the factory data of one run are there at the next; make bench-fresh starts on a
# new root (refused while a meter runs on it). One meter a root: a second QV7 on it refuses to
# start. Ctrl-C reaches the meter alone and ends it as a remote quit does; that, a power-off (status
# 80), SIGTERM and SIGHUP all end make bench as the normal end they are (bench/run-meter).
BENCH_NETNS ?= $(if $(filter 0,$(shell id -u)),qv7-bench,)
bench: bench-build
	@$(MAKE) --no-print-directory bench-run

bench-fresh: bench-build
	@$(MAKE) --no-print-directory bench-run BENCH_FRESH=1

# The programs the bench runs (the CMake target bench_programs), no test.
bench-build: deps $(BUILD)/Makefile
	@echo "building QV7, qv7-bench, meterlink and the tools (output in $(BUILD)/bench-build.log)"
	@$(STEP) run $(BUILD)/bench-build.log -- cmake --build $(BUILD) -j $(JOBS) --target bench_programs

# The run itself, without the build (BENCH_FRESH=1: on a new root). The recipe's shell hands over to
# run-meter, so that a SIGTERM to make reaches it.
bench-run:
	@exec bench/run-meter $(if $(BENCH_FRESH),--fresh) $(if $(BENCH_NETNS),--netns $(BENCH_NETNS)) \
	  '$(BUILD)' '$(BENCH_ROOT)'

# The device budget in instructions (tests/counts/count_screens.sh): one pass and one drawing of
# every screen, counted on the board (qemu-arm with the instruction counter plugin), on the PC
# (callgrind) and on a PC without AVX (qemu-x86_64); a tool, not a test.
counts: deps $(BUILD)/Makefile
	@$(STEP) run $(BUILD_ARMHF)/check-configure.log -- cmake -S . -B $(BUILD_ARMHF) \
	  -DCMAKE_TOOLCHAIN_FILE=$(ARMHF_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV7_BENCHMARKS=ON
	@$(STEP) run $(BUILD_ARMHF)/check-build.log -- cmake --build $(BUILD_ARMHF) -j $(JOBS) --target screen_counts
	@$(STEP) run $(BUILD)/check-counts-build.log -- cmake --build $(BUILD) -j $(JOBS) --target screen_counts insn_count_plugin
	tests/counts/count_screens.sh $(BUILD) $(BUILD_ARMHF)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_DEVICE) $(BUILD_FUZZ) $(BUILD_TSAN) $(BUILD_RELEASE) $(BUILD_ARMHF) \
	  $(BUILD_ARMHF_DEVICE)
