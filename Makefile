# A thin front end over the CMake presets.
#   make demo                   build the programs alone and run them on an example
#   make test [PRESET=sanitize] build and run the whole test suite (also tsan, clang)
#   make test-quick             the same without the longest test (the label long)
#   make fuzz [FUZZ_SECONDS=600] run the libFuzzer targets (clang)
#   make memcheck               run the programs and library tests under valgrind
#   make bench                  time the programs against their baselines (bench preset)
#   make sweep                  check hsum's vector sine over every float of its domain
#   make install PREFIX=/usr/local
#   make check-install          install into a temporary prefix and build against it
#   make manlint                check that the manual pages render without warnings
#   make examples               run the examples of the README and the manual pages
#   make plots                  render docs/*.png from the programs' output
#   make abicheck               compare the shared library's ABI with abi/ (abigail-tools)
#   make dist                   write build/samplestream-VERSION.tar.gz from the last commit
#   make distcheck              build, test and install that tarball away from the checkout
#   make deb                    build the Debian packages, lint, install, use and purge them
#   make pythoncheck            pip install ./python into a fresh venv, offline, and test it
#   make format                 apply the checked-in clang-format style
#   make clean                  remove build/
PRESET ?= release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD = build/$(PRESET)
# What a preset builds: everything, unless it names less.
TARGETS_tsan = --target hsum_test

.PHONY: all build demo test test-quick bench sweep fuzz memcheck install check-install manlint examples plots \
        clean format abicheck dist distcheck deb pythoncheck
PREFIX ?= /usr/local

all: build

# Warnings fail the presets' builds; WERROR=OFF lets a newer compiler's new
# warnings through (make test WERROR=OFF).
WERROR ?=
build:
	cmake --preset $(PRESET) $(if $(WERROR),-DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR))
	cmake --build $(BUILD) -j $(JOBS) $(TARGETS_$(PRESET))

# The library and the two programs alone; the build's log goes to a file.
demo:
	@mkdir -p build
	@echo "building the programs (log: build/demo.log) ..."
	@{ cmake --preset demo && cmake --build build/demo -j $(JOBS) --target hsum rtab sethead streaminfo; } \
	  > build/demo.log 2>&1 || { tail -n 40 build/demo.log; exit 1; }
	@echo '$$ hsum -L8 1 1 0 | od -An -v -tf4'
	@build/demo/hsum/hsum -L8 1 1 0 | od -An -v -tf4
	@echo '$$ rtab -L4 | od -An -v -tf4'
	@build/demo/rtab/rtab -L4 | od -An -v -tf4
	@echo '$$ hsum -L2048 1 0.5 0 | sethead NAME=sine RATE=48000 | streaminfo'
	@build/demo/hsum/hsum -L2048 1 0.5 0 | build/demo/sethead/sethead NAME=sine RATE=48000 | build/demo/streaminfo/streaminfo

# The whole suite.  The tables of 2^31 values (the label "long") take most
# of its time; test-quick leaves them out.
test: build
	@echo "make test: the longest test, HsumLongestTables (tables of 2^31 values, most of the suite's time"
	@echo "where 16 GiB are free; skipped with a message elsewhere), has the label long: make test-quick leaves it out"
	ctest --preset $(PRESET) -j $(JOBS)

test-quick: build
	ctest --preset $(PRESET) -j $(JOBS) -LE long

FUZZ_SECONDS ?= 30
FUZZ_WORK = build/fuzz/corpus

# Each target starts from the checked-in seeds; what it learns goes to
# build/, and any finding fails the run.  The readers' own diagnostics
# would flood the terminal: each run logs to build/fuzz/, and the log's
# tail is shown when it fails.
define runfuzz
	mkdir -p $(FUZZ_WORK)/$(1)
	build/fuzz/fuzz/fuzz_$(1) $(FUZZ_WORK)/$(1) fuzz/corpus/$(1) -max_total_time=$(FUZZ_SECONDS) \
	  -max_len=$(2) -artifact_prefix=build/fuzz/ > build/fuzz/$(1).log 2>&1 \
	  || { tail -n 40 build/fuzz/$(1).log; exit 1; }
	@grep -a '^Done' build/fuzz/$(1).log | sed 's/^/fuzz_$(1): /'
endef

fuzz:
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS)
	$(call runfuzz,readheader,20480)
	$(call runfuzz,writeheader,4096)
	$(call runfuzz,calls,4096)
	$(call runfuzz,streaminfo,16384)

bench:
	$(MAKE) build PRESET=bench
	/usr/bin/python3 bench/run.py build/bench build/bench/bench-results.dat
	@if command -v gnuplot >/dev/null; then \
	  gnuplot -e "data='build/bench/bench-results.dat'; out='build/bench/bench-ratios.png'" bench/ratios.gnuplot \
	  && echo "plot: build/bench/bench-ratios.png"; \
	else echo "gnuplot missing: no plot (apt-get install gnuplot-nox)"; fi

# The vector sine of each width this processor has, against the C
# library's sin, over every float of its domain (about 2.6e9 values).
sweep:
	cmake --preset bench
	cmake --build build/bench -j $(JOBS) --target sweep
	build/bench/bench/sweep

memcheck:
	$(MAKE) build PRESET=release
	tests/memcheck.sh build/release

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	@release/installnotes.sh $(PREFIX)

check-install: build
	tests/install.sh $(BUILD)

manlint:
	for page in man/*.[135]; do mandoc -Tlint -W style $$page && groff -t -ww -z -man $$page; done

examples: build
	docs/examples.sh $(BUILD)

plots: build
	docs/plots.sh $(BUILD)

# The ABI is described from a build with debug information (preset abi).
abicheck:
	cmake --preset abi
	cmake --build build/abi -j $(JOBS) --target samplestream_shared
	tests/abicheck.sh build/abi

VERSION = $(shell sed -nE 's/^project.samplestream VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

dist:
	release/dist.sh

distcheck: dist
	release/distcheck.sh build/samplestream-$(VERSION).tar.gz

deb:
	release/deb.sh

pythoncheck: build
	release/pythoncheck.sh $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')

clean:
	rm -rf build
