# Thin wrapper around CMake: `make run` and `make test` are all a newcomer needs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all deps test-deps build run test sanitize test-asan clean

all: build

# The programs `make build` builds and `make install` installs: tami, the
# exercise checker, the language server, the class grader and the debug
# adapter. A new program joins this list.
PROGRAMS = tami tami-check tamils tami-grade tami-dap

# tami itself needs only cmake and a C++ compiler; tamils, tami-grade and
# tami-dap also need the JSON library (Debian's nlohmann-json3-dev, a header); the tests also
# need GoogleTest.
deps:
	@sh .ci/install-deps json

# What the tests need: GoogleTest, Python 3 and mandoc (documents), Vim and the
# TextMate tokeniser (editors), bubblewrap (the exercise checker's confinement).
test-deps:
	@sh .ci/install-deps gtest docs editors lsp check
	@sh tests/editors/install-packages.sh
	@sh tests/grade/install-packages.sh

# Quiet unless it fails: the build's output goes to $(BUILD)/build.log and is
# shown only when a step fails. `make build V=1` shows it as it runs.
ifeq ($(V),1)
QUIET =
else
QUIET = > $(BUILD)/build.log 2>&1 || { cat $(BUILD)/build.log; echo "make: the build failed; its output is above and in $(BUILD)/build.log" >&2; exit 1; }
endif

build: deps
	@mkdir -p $(BUILD)
	@echo "Building $(PROGRAMS) in $(BUILD)/ ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(QUIET)
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS) $(QUIET)

run: build
	@./$(BUILD)/tami examples/hello.tam

# Both tiers tested alike: tami is built a second time without the native tier
# (INTERP_BUILD, tami only), and every golden case, document example and
# interrupted run goes through both builds, the second as interp/...
# (`ctest -R '^interp/'` runs only that tier, `ctest -E '^interp/'` only the
# default one). The sanitizer build does the same with a sanitized second tami.
INTERP_BUILD ?= build-interp
SAN_INTERP_BUILD ?= build-san-interp
define interp_build  # folder, build type, further cmake options
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=$(2) -DTAMI_NATIVE=OFF $(3)
	cmake --build $(1) -j $(JOBS) --target tami
endef

test: test-deps
	$(call interp_build,$(INTERP_BUILD),Release,)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMI_UNIT_TESTS=ON -DTAMI_INTERP_BUILD=$(abspath $(INTERP_BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize test-asan: test-deps
	$(call interp_build,$(SAN_INTERP_BUILD),Debug,-DTAMI_SANITIZE=ON)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAMI_SANITIZE=ON -DTAMI_UNIT_TESTS=ON -DTAMI_INTERP_BUILD=$(abspath $(SAN_INTERP_BUILD))
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(INTERP_BUILD) $(SAN_INTERP_BUILD) $(WIN_BUILD) build-coverage

# Fuzzing (clang++ with libFuzzer): `make fuzz FUZZ_SECONDS=600 FUZZ_WORKERS=8`;
# FUZZ_TARGET=includes fuzzes include chains. See fuzz/run.sh.
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGET ?= pipeline
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 0
VALGRIND_BUILD ?= build-valgrind
VALGRIND ?= valgrind -q --error-exitcode=99 --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite

.PHONY: fuzz fuzz-tiers test-valgrind

# Random programs through the native tier and the interpreter, compared byte
# for byte for FUZZ_SECONDS: `make fuzz-tiers FUZZ_SECONDS=600`. A divergent
# program is kept in $(BUILD)/tiers-divergent (see fuzz/tiers.py).
fuzz-tiers: build bench-interp
	python3 fuzz/tiers.py $(BUILD)/tami $(INTERP_BUILD)/tami --seconds $(FUZZ_SECONDS) --jobs $(JOBS) --keep $(BUILD)/tiers-divergent

fuzz:
	@sh fuzz/have-libfuzzer.sh || sh .ci/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTAMI_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_pipeline fuzz_includes
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TARGET) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# Every golden case under valgrind memcheck: no invalid access, and no definite
# leak on the paths that reach the tear-down. A case holding a file named
# no_valgrind (one that needs tens of millions of calls) is left out. Linked
# dynamically: memcheck cannot follow the static C library's own start-up and
# would report its uninitialised values in every case. Only definite leaks are
# shown: the interrupt watcher is still waiting when the process exits, and its
# stack counts as "possibly lost".
test-valgrind:
	@command -v valgrind >/dev/null || sh .ci/install-deps valgrind
	cmake -S . -B $(VALGRIND_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DTAMI_STATIC=OFF
	cmake --build $(VALGRIND_BUILD) -j $(JOBS) --target tami
	cd $(VALGRIND_BUILD) && skip=$$(cd "$(CURDIR)/tests/golden" && find . -name no_valgrind | sed 's|^\./||; s|/no_valgrind$$||' | paste -sd '|' -); \
	  TAMI_WRAP="$(VALGRIND)" TAMI_TIMEOUT=900 ctest --output-on-failure -j $(JOBS) -R '^golden/' $${skip:+-E "^golden/($$skip)(/.*)?$$"}

# `make install PREFIX=/some/where` (default /usr/local); `make uninstall`
# removes what the last install (and install-solutions) from this build folder wrote.
PREFIX ?= /usr/local

.PHONY: install install-solutions uninstall

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The teacher's kit is installed without its answers; this adds them.
install-solutions: build
	cmake --install $(BUILD) --prefix $(PREFIX) --component solutions

uninstall:
	cmake --build $(BUILD) --target uninstall

# Windows: `make windows` cross-builds one stripped, static tami.exe in
# build-windows/, with the exercise checker tami-check.exe beside it (failing
# if either needs a DLL Windows does not bring), and the
# folder and zip of build-windows/dist; `make test-windows` runs the unit tests
# built for it and every golden case through it under wine (see windows/).
WIN_BUILD ?= build-windows

.PHONY: windows test-windows

windows:
	@sh .ci/install-deps windows gtest json
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/windows/toolchain.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WIN_BUILD) -j $(JOBS)
	sh windows/check-imports.sh $(WIN_BUILD)/tami.exe
	sh windows/check-imports.sh $(WIN_BUILD)/tami-check.exe
	sh windows/check-imports.sh $(WIN_BUILD)/tami-grade.exe
	sh windows/dist.sh $(WIN_BUILD)

test-windows: windows
	@sh .ci/install-deps wine
	bash windows/test.sh $(WIN_BUILD) $(JOBS)

# Line coverage of src/ by the whole suite (g++ and gcov): per-file figures and
# the functions no test runs. Not part of CI; see tests/coverage.sh.
COVERAGE_BUILD ?= build-coverage

.PHONY: coverage

# The interpreter build beside it counts its codes into the same folder, so
# that the run loop's codes are counted where the native tier leaves them to it.
COVERAGE_INTERP_BUILD ?= build-coverage-interp

coverage: test-deps
	$(call interp_build,$(COVERAGE_INTERP_BUILD),Debug,-DCMAKE_CXX_COMPILER=g++ -DTAMI_COVERAGE=ON -DTAMI_CODE_COUNTS_DIR=$(abspath $(COVERAGE_BUILD))/code-runs)
	cmake -S . -B $(COVERAGE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DTAMI_UNIT_TESTS=ON -DTAMI_COVERAGE=ON -DTAMI_INTERP_BUILD=$(abspath $(COVERAGE_INTERP_BUILD))
	cmake --build $(COVERAGE_BUILD) -j $(JOBS)
	find $(COVERAGE_BUILD) $(COVERAGE_INTERP_BUILD) -name '*.gcda' -delete
	rm -rf $(COVERAGE_BUILD)/code-runs
	cd $(COVERAGE_BUILD) && ctest --output-on-failure -j $(JOBS)
	bash tests/coverage.sh $(COVERAGE_BUILD)

# Benchmarks of the native tier against the interpreter build, lua5.4,
# luajit with and without its JIT, python3 and C at gcc -O2 (see
# bench/README.md): `make bench RUNS=7 KERNELS="fib tak"`; TAMI=path measures
# another build as the native one, TAMI_INTERP=path another interpreter build.
INTERP_BUILD ?= build-interp
.PHONY: bench bench-interp

bench: $(if $(TAMI),,build) $(if $(TAMI_INTERP),,bench-interp)
	@sh .ci/install-deps bench || echo "make bench: a peer could not be installed; its cells show -" >&2
	TAMI="$(if $(TAMI),$(TAMI),$(CURDIR)/$(BUILD)/tami)" \
	  TAMI_INTERP="$(if $(TAMI_INTERP),$(TAMI_INTERP),$(CURDIR)/$(INTERP_BUILD)/tami)" \
	  RUNS="$(RUNS)" KERNELS="$(KERNELS)" bash bench/run.sh

# The interpreter build: Release without the native tier, quiet like `make
# build` (BUILD names this folder here, even when given on the command line,
# so that QUIET logs into it and the default build is never reconfigured).
bench-interp: override BUILD = $(INTERP_BUILD)
bench-interp: deps
	@mkdir -p $(BUILD)
	@echo "Building the interpreter build of tami in $(BUILD)/ ..."
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAMI_NATIVE=OFF $(QUIET)
	@cmake --build $(BUILD) -j $(JOBS) --target tami $(QUIET)

# --- The browser page (web/): WebAssembly build, local server, tests ---
# `make web` builds the page into build-web/site (emscripten is installed when
# missing; npm installs markdown-it, which renders the documents); `make
# web-serve` serves it on 127.0.0.1 with the two headers that allow
# line-by-line input; `make test-web` runs every golden case through the
# WebAssembly module under node, then the page's tests in headless Chromium
# (the highlighter's test also uses the TextMate engine of tests/editors).
WEB_BUILD ?= build-web
WEB_PORT ?= 8080
# Debian's em++ runs its JavaScript optimiser under node and needs Debian's own
# node modules (acorn) on the path.
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: web web-serve test-web test-web-golden test-web-browser

web:
	@command -v em++ >/dev/null && command -v node >/dev/null && command -v npm >/dev/null || sh .ci/install-deps web
	@# The module's C entries write their JSON with the JSON library, whose headers the build copies.
	@[ -f /usr/include/nlohmann/json.hpp ] || sh .ci/install-deps json
	[ web/node_modules/.package-lock.json -nt web/package-lock.json ] || (cd web && npm ci --no-audit --no-fund)
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	node web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

test-web: test-web-golden test-web-browser

test-web-golden: web
	cd $(WEB_BUILD) && ctest --output-on-failure -j $(JOBS) -R '^golden/'

# The page's checks are compared with tami-check's, built natively in $(BUILD).
test-web-browser: web build
	@command -v chromium >/dev/null && command -v npm >/dev/null || sh .ci/install-deps browser
	sh tests/editors/install-packages.sh
	@cmake --build $(BUILD) -j $(JOBS) --target tami-check $(QUIET)
	@# tami-grade, whose pages report.test.mjs opens, is built where the JSON library is
	@# (grep reads the whole list: one that stops early breaks the listing's pipe)
	@! cmake --build $(BUILD) --target help | grep 'tami-grade$$' >/dev/null || cmake --build $(BUILD) -j $(JOBS) --target tami-grade $(QUIET)
	TAMI_NATIVE_BUILD=$(abspath $(BUILD)) node --test web/test/*.test.mjs
# --- end of the browser page ---

# --- The grading platforms' bundles (grader/), from the static programs of $(BUILD) ---
# `make linux-zip` packs $(BUILD)/dist/tami-linux.zip (bin/ with tami,
# tami-check and tami-grade, the kit without its solutions, the examples and
# the documents), which a GitHub Classroom template repository carries;
# `make grader-gradescope EXERCISES="03-fizzbuzz 04-primes"` packs
# $(BUILD)/grader/gradescope-autograder.zip; `make grader-prairielearn
# EXERCISE=03-fizzbuzz` adds that question and the grader to
# $(BUILD)/grader/prairielearn/; KIT=my-kit takes the exercises from a kit of
# one's own. See doc/teaching.md.
.PHONY: grader-programs linux-zip grader-gradescope grader-prairielearn

grader-programs: deps
	@[ -f /usr/include/nlohmann/json.hpp ] || sh .ci/install-deps lsp
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(QUIET)
	@cmake --build $(BUILD) -j $(JOBS) --target tami tami-check tami-grade $(QUIET)

linux-zip: grader-programs
	sh grader/pack.sh linux $(BUILD) $(BUILD)/dist

grader-gradescope: grader-programs
	KIT="$(if $(KIT),$(abspath $(KIT)))" sh grader/pack.sh gradescope $(BUILD) $(BUILD)/grader $(EXERCISES)

grader-prairielearn: grader-programs
	KIT="$(if $(KIT),$(abspath $(KIT)))" sh grader/pack.sh prairielearn $(BUILD) $(BUILD)/grader $(EXERCISE)
# --- end of the grading platforms' bundles ---
