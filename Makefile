# The two commands of the README: `make run` and `make test`. Both install what is
# missing and configure first; `make run` builds the server alone, `make test`
# everything it runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI (CI=true) builds with warnings as errors.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)

.PHONY: all deps configure build run test fuzz bench format

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane
	./$(BUILD)/src/web/quorvane

# After the run, why any test was skipped (outside files missing), one line each.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@grep -h '^skipped: ' $(BUILD)/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true

fuzz: deps
	scripts/fuzz-records 60

bench: deps
	bench/run

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
