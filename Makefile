# The two commands of the README: `make run` and `make test`. Everything else is CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: run run-window test build dependencies pictures install package clean

dependencies:
	@tools/install-dependencies

$(BUILD)/CMakeCache.txt: | dependencies
	cmake -S . -B $(BUILD) -DZUK_WERROR=ON $(CMAKE_FLAGS)

build: dependencies $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/zuk

run-window: build
	@$(BUILD)/zuk-window

# Every test twice: a plain build, then one under AddressSanitizer and UBSan.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DZUK_WERROR=ON -DZUK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# Into PREFIX (default /usr/local); DESTDIR stages it elsewhere.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in the build tree, its dependencies computed from the binaries.
package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
