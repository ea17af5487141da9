# The two commands of the README: `make run` and `make test`. Everything else is CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: run run-window test fuzz bench build dependencies pictures install package clean web serve-web bench-web web-picture

# Each task installs the tier of Debian packages it needs (tools/install-dependencies): `make run`
# only what building zuk takes, `make test` the whole test stack. DESTDIR and PREFIX are for
# zuk's own install and are not passed on.
DEPENDENCIES = env -u DESTDIR -u PREFIX tools/install-dependencies
# Configured again by the tasks whose tier brings libraries the build looks for (SDL2, libpng).
CONFIGURE = cmake -S . -B $(BUILD) -DZUK_WERROR=ON $(CMAKE_FLAGS)

dependencies:
	@$(DEPENDENCIES) build

$(BUILD)/CMakeCache.txt: | dependencies
	$(CONFIGURE)

build: dependencies $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# zuk alone, started in a scratch folder of the build tree, where the application files it
# writes land (RUN_DIR=... for another).
RUN_DIR ?= $(BUILD)/run
run: dependencies $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target zuk > /dev/null
	@mkdir -p $(RUN_DIR)
	@cd $(RUN_DIR) && $(abspath $(BUILD))/zuk; status=$$?; \
	  echo "zuk ended with status $$status; the application files it wrote are in $(abspath $(RUN_DIR))"; \
	  exit $$status

run-window:
	@$(DEPENDENCIES) window
	@$(CONFIGURE) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zuk-window > /dev/null
	@mkdir -p $(RUN_DIR)
	@cd $(RUN_DIR) && $(abspath $(BUILD))/zuk-window; status=$$?; \
	  echo "zuk-window ended with status $$status; the application files it wrote are in $(abspath $(RUN_DIR))"; \
	  exit $$status

# Every test twice: a plain build, then one under AddressSanitizer and UBSan; then the screen
# decoder, the door's input and the application checker under libFuzzer for a bounded time.
test:
	@$(DEPENDENCIES) test
	$(CONFIGURE)
	$(MAKE) build web WEB_TESTING=1
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DZUK_WERROR=ON -DZUK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) fuzz

fuzz:
	@$(DEPENDENCIES) fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DZUK_FUZZ=ON -DZUK_WINDOW=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target uncrunch_fuzz door_input_fuzz application_check_fuzz
	ctest --test-dir $(FUZZ_BUILD) -R '_fuzz$$' --output-on-failure

# The web page: build-web/ holds index.html, page.css, zuk.js and zuk.wasm, for any static host.
# Emscripten compiles the program in a build of its own, with the host build's generated sources.
WEB_BUILD ?= build-emscripten
WEB_PAGE ?= build-web
WEB_PORT ?= 8000
# Where the page sends each application, e.g. /cgi-bin/zuk-receive; empty: nowhere (a download only).
WEB_INBOX ?=
# The page's title and heading (empty: "Apply to the Zukandervollmar group"); WEB_TESTING=1 shows
# the switches for testing the page (the full disk), as make test builds it.
WEB_TITLE ?=
WEB_TESTING ?=
# Debian's emcc runs its JavaScript tools under node, which finds their modules there.
export NODE_PATH ?= /usr/share/nodejs

web: build
	@$(DEPENDENCIES) web
	emcmake cmake -S front_ends/web/wasm -B $(WEB_BUILD) -DZUK_HOST_BUILD=$(abspath $(BUILD)) \
	  -DZUK_PAGE_DIR=$(abspath $(WEB_PAGE)) -DZUK_INBOX="$(WEB_INBOX)" \
	  -DZUK_TITLE="$(WEB_TITLE)" -DZUK_TESTING="$(WEB_TESTING)" > /dev/null
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	@echo "Serving the page at http://127.0.0.1:$(WEB_PORT)/"
	cd $(WEB_PAGE) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# Figures of the page in headless Chromium: transfer size, first frame, key latency, idle CPU.
bench-web: web
	python3 tests/web/web_bench.py --page $(WEB_PAGE)

# The README's picture of the page, taken by headless Chromium.
web-picture: web
	python3 tests/web/web_picture.py $(WEB_PAGE) docs/pictures/web-page.png

# The README's pictures, made again by the replay harness from docs/pictures.script.
pictures: build
	@scratch=$$(mktemp -d) && cd $$scratch && \
	  $(abspath $(BUILD))/zuk-replay --report report $(CURDIR)/docs/pictures.script > /dev/null && \
	  cp *.png $(CURDIR)/docs/pictures/ && cd $(CURDIR) && rm -rf $$scratch
	$(BUILD)/zuk-font-sheet docs/pictures/character-set.png
	@echo "pictures written to docs/pictures/"

# Figures of the terminal front end, from an optimised build: in 256 colours, as the
# pseudo-terminal's TERM says, then in 16; of the door; of zuk-inbox over 10,000 applications.
BENCH_BUILD ?= build-bench
bench:
	@$(DEPENDENCIES) bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target terminal_bench door_bench zuk reader_bench zuk-receive
	$(BENCH_BUILD)/terminal_bench
	$(BENCH_BUILD)/terminal_bench --colours 16
	$(BENCH_BUILD)/terminal_bench --xterm-palette
	$(BENCH_BUILD)/door_bench
	$(BENCH_BUILD)/reader_bench
	python3 bench/receive/receive_bench.py $(BENCH_BUILD)/zuk-receive

# Into PREFIX (default /usr/local); DESTDIR stages it elsewhere.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages in the build tree (zuk, zuk-window, zuk-replay), their dependencies
# computed from the binaries.
package:
	@$(DEPENDENCIES) package
	$(CONFIGURE)
	$(MAKE) build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WEB_BUILD) $(WEB_PAGE)
