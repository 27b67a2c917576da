# The two commands of the README: `make demo` and `make test`. Both install what
# is missing (Debian packages when run as root), configure and build first.
JOBS ?= $(shell nproc)

.PHONY: all setup build demo test test-sanitize bench install clean

all: build

setup:
	@tools/setup-deps

build: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

demo: build
	@demo/run-demo build

test: build
	@ctest --preset default -j $(JOBS)

test-sanitize: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

bench: build
	@for b in build/bench/bench_*; do $$b; done

install: build
	@cmake --install build

clean:
	@rm -rf build build-sanitize build-fuzz
