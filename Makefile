# QV7 top-level make: deps, build, check, bench.
BUILD        ?= build
BUILD_ASAN   ?= build-asan
BUILD_DEVICE ?= build-device
BUILD_FUZZ   ?= build-fuzz
# Seconds each fuzz target runs in make fuzz and in make check, and how many run at a time.
FUZZ_SECONDS       ?= 180
FUZZ_CHECK_SECONDS ?= 10
FUZZ_JOBS          ?= 4
# Seconds the remote soak runs against the sanitized meter in make fuzz (make check's ctest runs it
# for 20).
SOAK_SECONDS       ?= 300
JOBS         ?= $(shell nproc)
BENCH_ROOT   ?= $(CURDIR)/$(BUILD)/bench-root

PACKAGES := $(shell grep -v '^\s*\#' packages.txt | grep -v '^\s*$$')

.PHONY: deps build check check-asan check-device bench format clean fuzz fuzz-build fuzz-seeds soak

# Installs every Debian package the project needs; quiet when all are there.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja $(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

# Builds everything, runs every test; then again under ASan/UBSan; then compiles the device flavour;
# then runs each fuzz target over its corpus and for a few seconds.
check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DQV7_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS) --timeout 600
	cmake -S . -B $(BUILD_DEVICE) -DCMAKE_BUILD_TYPE=Release -DQV7_FLAVOUR=device -DQV7_TESTS=OFF >/dev/null
	cmake --build $(BUILD_DEVICE) -j $(JOBS)
	$(MAKE) --no-print-directory fuzz-build
	tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_CHECK_SECONDS) $(FUZZ_JOBS)

# The fuzz targets of tests/fuzz: the tree built with clang, the fuzzer's coverage, ASan and UBSan.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV7_FUZZ=ON \
	  -DQV7_TESTS=ON >/dev/null
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_targets fuzz_make_seeds

# Runs each fuzz target for FUZZ_SECONDS (FUZZ_JOBS at a time); what they find is in build-fuzz.
# Then the remote soak.
fuzz: fuzz-build
	tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)
	$(MAKE) --no-print-directory soak

# The remote soak for SOAK_SECONDS against the meter built with ASan and UBSan, in a private network.
soak: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DQV7_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_ASAN) -j $(JOBS) --target QV7 qv7-bench e2e_remote_soak_net_test
	QV7_SOAK_SECONDS=$(SOAK_SECONDS) QV7_BUILD_DIR=$(CURDIR)/$(BUILD_ASAN) QV7_SOURCE_DIR=$(CURDIR) \
	  bench/netns-run $(BUILD_ASAN)/tests/e2e_remote_soak_net_test

# Writes the seed corpora of tests/fuzz/corpus anew from our own writers.
fuzz-seeds: fuzz-build
	$(BUILD_FUZZ)/fuzz/fuzz_make_seeds tests/fuzz/corpus >/dev/null

# Starts QV7 on a fresh bench root with the default scene (a window when a display is there), in a
# private network: root's named namespace qv7-bench, or, for an ordinary user, a user and network
# namespace of its own. A second terminal joins it with: bench/netns-run --join $(BENCH_ROOT) CMD.
# Ctrl-C (or closing the window) ends it as a remote quit does.
BENCH_NETNS := $(if $(filter 0,$(shell id -u)),--name qv7-bench,)
bench: build
	@rm -rf $(BENCH_ROOT) && $(BUILD)/bin/qv7-bench init $(BENCH_ROOT)
	@echo "bench root: $(BENCH_ROOT); another terminal: bench/netns-run --join $(BENCH_ROOT) CMD"
	bench/netns-run $(BENCH_NETNS) env QV7_ROOT=$(BENCH_ROOT) $(BUILD)/bin/QV7

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_DEVICE) $(BUILD_FUZZ)
