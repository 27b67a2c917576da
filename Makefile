# The two commands of the README: `make demo` and `make test`. Both install what
# is missing (Debian packages when run as root), configure and build first.
JOBS ?= $(shell nproc)
# Where `make install` puts the kit; DESTDIR, when set, is put in front of it.
PREFIX ?= /usr/local
# The build's own make runs below this one: no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all setup build demo test test-core test-sanitize test-release test-clang bench install deb clean web test-web bench-web lint node-modules test-web-firefox

all: build

setup:
	@tools/setup-deps test

build: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Only what the demo needs, set up and built quietly (demo/run-demo).
demo:
	@tools/setup-deps demo
	@demo/run-demo

# The browser tests run beside ctest (both mostly wait: on processes, on
# sound played in real time); their lines follow ctest's.
test: build
	@web_log=$$(mktemp); \
	JOBS=$(JOBS) tests/web/run >"$$web_log" 2>&1 & web=$$!; \
	ctest --preset default -j $(JOBS); ctest_status=$$?; \
	wait $$web; web_status=$$?; cat "$$web_log"; rm -f "$$web_log"; \
	[ $$ctest_status -eq 0 ] && [ $$web_status -eq 0 ]

# The kit in the browser: the site in build-web/site (serve it with
# python3 -m http.server --bind 127.0.0.1 -d build-web/site), its tests in headless Chromium.
web: build node-modules
	@web/build

# The browser tests' and the lint's packages, anew when package-lock.json
# changed since they were installed.
node-modules:
	@tools/setup-deps web
	@[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --silent

# The sources' form: the kit's own C++ files (not web/vendor/'s) as
# clang-format (.clang-format) writes them, and the page's JavaScript through
# ESLint (eslint.config.mjs).
lint: setup node-modules
	@git ls-files -z '*.cpp' '*.h' ':!:web/vendor/' | xargs -0 clang-format --dry-run -Werror
	@node_modules/.bin/eslint --max-warnings 0 web/page

test-web: web
	@JOBS=$(JOBS) tests/web/run

# The browser tests again in Debian's Firefox ESR (over WebDriver BiDi): a
# target of its own, as they take half as long again there as in Chromium,
# which would more than double the browser tests' part of `make test`.
test-web-firefox: web
	@QUORBO_BROWSER=firefox JOBS=$(JOBS) tests/web/run

bench-web: web
	@bench/web/run

test-sanitize: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

# The core alone, with no host library: a host include in it fails here.
test-core: setup
	@cmake --preset core >/dev/null
	@cmake --build --preset core -j $(JOBS)
	@ctest --preset core -j $(JOBS)

test-release: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@ctest --preset release -j $(JOBS)

# The same Release build and tests with clang.
test-clang: setup
	@cmake --preset clang >/dev/null
	@cmake --build --preset clang -j $(JOBS)
	@ctest --preset clang -j $(JOBS)

bench: build
	@for b in build/bench/bench_*; do $$b; done

# Builds only what it installs, with only what that needs set up.
install:
	@tools/setup-deps install
	@cmake --preset install >/dev/null
	@cmake --build --preset install -j $(JOBS)
	@DESTDIR="$(DESTDIR)" cmake --install build --strip --prefix "$(PREFIX)"

# The Debian packages, built by dpkg-buildpackage in a copy of the tree in
# build-deb/ (or DEB_DIR) and checked by lintian; the .deb files are named.
deb:
	@tools/setup-deps deb
	@JOBS=$(JOBS) tools/make-deb $(DEB_DIR)

clean:
	@rm -rf build build-core build-release build-clang build-sanitize build-fuzz build-web build-deb
