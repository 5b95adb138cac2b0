# kvdintro: the two everyday commands are `make run` and `make test`; each installs what the
# machine lacks (tools/bootstrap.sh) before it builds.
.PHONY: run test bench fuzz windows web assets assets-preview setup build install deb clean

PRESET ?= default
SECONDS ?= 60
PREFIX ?= /usr/local

setup:
	@tools/bootstrap.sh build

# The build's own make needs no word on the folders it enters (the build folder, every time).
MAKEFLAGS += --no-print-directory

# The build's progress without its "Built target" lines, which a build with nothing to do would be
# made of; bash for pipefail, so a failed build still fails the make.
QUIET_BUILD = set -o pipefail; cmake --build --preset $(PRESET) --target $(1) 2>&1 | sed -u '/ Built target /d'

# Only the two programs: the tests and benchmarks are built by `make test` and `make bench`.
build: SHELL := /bin/bash
build: setup
	@cmake --preset $(PRESET) >/dev/null
	@$(call QUIET_BUILD,kvdintro kvdplay)

run: build
	@./build/$(PRESET)/kvdintro $(ARGS)

# The programs, manual pages, desktop entry, icons and bash completion under PREFIX (DESTDIR is
# put in front of it when given).
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/$(PRESET) --prefix "$(PREFIX)"

# The Debian package, built by CPack with its dependencies computed: build/default/package/.
# Only what it holds is built (the programs; the install step builds nothing more, see
# cmake/package.cmake), and each step says what it does.
deb: SHELL := /bin/bash
deb: PRESET := default
deb:
	@tools/bootstrap.sh build package
	@echo "make deb: configuring build/default"
	@cmake --preset default >/dev/null
	@echo "make deb: building kvdintro and kvdplay"
	@$(call QUIET_BUILD,kvdintro kvdplay)
	@echo "make deb: packaging with CPack"
	@cd build/default && cpack -G DEB | sed -u 's/^/  /'
	@echo "make deb: checking the package with lintian"
	@lintian build/default/package/kvdintro_*.deb 2>&1 | grep -v '^running with root' | sed 's/^/  /' || true
	@deb=$$(ls build/default/package/kvdintro_*.deb); \
	 echo "make deb: $$deb; install it with: sudo apt-get install ./$$deb"

# Everything the tests need is installed in one go (one apt-get command for a non-root user).
# The unit tests also run all in one process (kvd_tests.all_in_one_process), in an order shuffled
# with SEED: a new seed each run, printed first; `make test SEED=N` repeats that order.
ifeq ($(origin SEED), undefined)
SEED := $(shell od -An -N4 -tu4 /dev/urandom | awk '{ print $$1 % 99999 + 1 }')
endif
SHUFFLED = GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$(SEED)
test:
	@tools/bootstrap.sh build e2e media windows wine assets package web
	$(WEB_BUILD)
	@echo "make test: unit tests shuffled with seed $(SEED) (make test SEED=$(SEED) runs the same order)"
	cmake --preset default >/dev/null && cmake --build --preset default && $(SHUFFLED) ctest --preset default
	cmake --preset asan >/dev/null && cmake --build --preset asan && $(SHUFFLED) ctest --preset asan
	cmake --preset tsan >/dev/null && cmake --build --preset tsan --target kvd_tests kvd_thread_tests && $(SHUFFLED) ctest --preset tsan
	@echo "make test: passed with seed $(SEED)"

# kvdintro.exe and kvdplay.exe for 64-bit Windows, cross-built with mingw-w64: build/windows/
windows:
	@tools/bootstrap.sh windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target kvdintro kvdplay
	@exe=build/windows/kvdintro.exe; size=$$(stat -c %s $$exe); \
	 rsrc=$$(x86_64-w64-mingw32-objdump -h $$exe | awk '$$2 == ".rsrc" { print $$3 }'); \
	 echo "$$exe: $$size bytes; resources $$((0x$$rsrc)), the rest $$((size - 0x$$rsrc))"; \
	 /usr/bin/python3 tools/pe_version.py $$exe | sed -n 's/^ProductVersion: /version (VERSIONINFO): /p'
	@echo "build/windows/kvdplay.exe: $$(stat -c %s build/windows/kvdplay.exe) bytes"

# The intro and the module player in a web page, built with Debian's emscripten: build/web/site/,
# exactly the files to serve (index.html with everything inside, its manifest, service worker and
# icons; tests/web/web_test.py drives it in headless Chromium: ctest -L web).
# Debian's emscripten runs its tools with `node`; one that is not Debian's needs NODE_PATH.
WEB_BUILD = NODE_PATH=/usr/share/nodejs cmake --preset web >/dev/null && \
	NODE_PATH=/usr/share/nodejs cmake --build --preset web
web:
	@tools/bootstrap.sh web
	@$(WEB_BUILD)
	@echo "build/web/site/: $$(cat build/web/site/* | wc -c) bytes in $$(ls build/web/site | wc -l) files"

bench: setup
	cmake --preset default >/dev/null && cmake --build --preset default
	./build/default/kvd_bench

# Fuzzes each loader (FORMATS, default all four, and itpack: the IT sample decompressor alone) for SECONDS seconds under ASan and UBSan,
# seeded from the test modules and the shared module corpora of its format when they lie beside
# the repository; inputs up to 4 MiB, so whole corpus modules are fuzzed. New inputs go to
# build/fuzz/corpus-FORMAT, crashing inputs to build/fuzz/findings/.
FORMATS ?= xm mod s3m it itpack
SHARED = $(firstword $(wildcard ../shared ../../shared))
fuzz:
	@tools/bootstrap.sh build fuzz
	cmake --preset fuzz >/dev/null && cmake --build --preset fuzz --target $(addsuffix _fuzz,$(FORMATS))
	@mkdir -p build/fuzz/findings
	@set -e; for f in $(FORMATS); do \
	    mkdir -p build/fuzz/corpus-$$f build/fuzz/seeds-$$f; \
	    for seed in tests/data/*.$$f $(if $(SHARED),$(SHARED)/xm-corpus/*.$$f $(SHARED)/module-corpus/*.$$f); do \
	        [ -f "$$seed" ] && ln -sf "$$(realpath "$$seed")" build/fuzz/seeds-$$f/ || true; done; \
	    echo "make fuzz: $$f for $(SECONDS) s"; \
	    ./build/fuzz/$${f}_fuzz -max_total_time=$(SECONDS) -max_len=4194304 -timeout=30 -rss_limit_mb=2048 \
	        -artifact_prefix=build/fuzz/findings/ -print_final_stats=1 build/fuzz/corpus-$$f build/fuzz/seeds-$$f; \
	done

clean:
	rm -rf build

# The pictures in assets/ are generated; `make assets` rebuilds them (byte for byte the same),
# `make assets-preview` writes enlarged PNGs of them to build/assets-preview/.
assets:
	@tools/bootstrap.sh assets
	/usr/bin/python3 tools/make_assets.py
	/usr/bin/python3 tools/make_icons.py

assets-preview:
	@tools/bootstrap.sh assets
	/usr/bin/python3 tools/preview_assets.py assets build/assets-preview
