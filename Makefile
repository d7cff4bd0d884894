# Thin wrapper around CMake: `make run` and `make test` are all a newcomer needs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-san

.PHONY: all deps build run test sanitize test-asan clean

all: build

deps:
	@sh .ci/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tami examples/hello.tam

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize test-asan: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAMI_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

# Fuzzing (clang++ with libFuzzer): `make fuzz FUZZ_SECONDS=600 FUZZ_WORKERS=8`;
# FUZZ_TARGET=includes fuzzes include chains. See fuzz/run.sh.
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGET ?= pipeline
FUZZ_SECONDS ?= 60
FUZZ_WORKERS ?= 0
VALGRIND_BUILD ?= build-valgrind
VALGRIND ?= valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite

.PHONY: fuzz test-valgrind

fuzz:
	@sh fuzz/have-libfuzzer.sh || sh .ci/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTAMI_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_pipeline fuzz_includes
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TARGET) $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# Every golden case under valgrind memcheck: no invalid access, and no definite
# leak on the paths that reach the tear-down. A case holding a file named
# no_valgrind (one that needs tens of millions of calls) is left out.
test-valgrind:
	@command -v valgrind >/dev/null || sh .ci/install-deps valgrind
	cmake -S . -B $(VALGRIND_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG"
	cmake --build $(VALGRIND_BUILD) -j $(JOBS) --target tami
	cd $(VALGRIND_BUILD) && skip=$$(cd "$(CURDIR)/tests/golden" && find . -name no_valgrind | sed 's|^\./||; s|/no_valgrind$$||' | paste -sd '|' -); \
	  TAMI_WRAP="$(VALGRIND)" TAMI_TIMEOUT=900 ctest --output-on-failure -j $(JOBS) -R '^golden/' $${skip:+-E "^golden/($$skip)$$"}

# Benchmarks against lua5.4, luajit -joff and python3 (see bench/README.md):
# `make bench RUNS=7 KERNELS="fib tak"`; TAMI=path measures another build.
.PHONY: bench

bench: $(if $(TAMI),,build)
	@sh .ci/install-deps bench || echo "make bench: a peer could not be installed; its cells show -" >&2
	TAMI="$(if $(TAMI),$(TAMI),$(CURDIR)/$(BUILD)/tami)" RUNS="$(RUNS)" KERNELS="$(KERNELS)" bash bench/run.sh
