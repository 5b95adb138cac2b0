# kvdintro: the two everyday commands are `make run` and `make test`; each installs what the
# machine lacks (tools/bootstrap.sh) before it builds.
.PHONY: run test bench fuzz windows assets-preview setup build clean

PRESET ?= default
SECONDS ?= 60

setup:
	@tools/bootstrap.sh build

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)

run: build
	./build/$(PRESET)/kvdintro $(ARGS)

test: setup
	@tools/bootstrap.sh e2e windows wine
	cmake --preset default >/dev/null && cmake --build --preset default && ctest --preset default
	cmake --preset asan >/dev/null && cmake --build --preset asan && ctest --preset asan

# kvdintro.exe for 64-bit Windows, cross-built with mingw-w64: build/windows/kvdintro.exe
windows:
	@tools/bootstrap.sh windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows --target kvdintro

bench: setup
	cmake --preset default >/dev/null && cmake --build --preset default
	./build/default/kvd_bench

clean:
	rm -rf build
