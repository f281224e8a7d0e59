# The two commands of the README: `make run` and `make test`. Both install what is
# missing and configure first; `make run` builds the server alone, `make test`
# everything it runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI (CI=true) builds with warnings as errors.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)

.PHONY: all deps configure build run test asan tsan fuzz bench format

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

# After the run, one line per outside file that was missing, naming the tests
# skipped for it.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@scripts/skipped-tests $(BUILD)/Testing/Temporary/LastTest.log

# AddressSanitizer and UndefinedBehaviorSanitizer: every test, built in a directory
# of its own (Debug) and run as `make test` runs it; CI runs it after `make test`.
# The first report of either aborts its test. ASAN_OPTIONS and UBSAN_OPTIONS add
# options to those set here.
ASAN_BUILD ?= build-asan
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_ASAN=ON -DQUORVANE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1:$(ASAN_OPTIONS)" \
	UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:$(UBSAN_OPTIONS)" \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# ThreadSanitizer: the server and the HTTP test suites (tests/*/*_http_test.cpp)
# built in a directory of their own, then each suite run once with tsan.supp. A
# race fails its suite. Not part of `make test` or CI; TSAN_SUITES picks suites
# by folder (make tsan TSAN_SUITES="invoicing dunning"), TSAN_OPTIONS adds options.
TSAN_BUILD ?= build-tsan
TSAN_SUITES ?= $(sort $(notdir $(patsubst %/,%,$(dir $(wildcard tests/*/*_http_test.cpp)))))

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_TSAN=ON -DQUORVANE_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target quorvane $(TSAN_SUITES:%=%_http_tests)
	@failed=""; for suite in $(TSAN_SUITES); do \
	  echo "== $$suite"; \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tsan.supp $(TSAN_OPTIONS)" \
	    $(TSAN_BUILD)/tests/$$suite/$${suite}_http_tests --gtest_brief=1 || failed="$$failed $$suite"; \
	done; \
	if [ -n "$$failed" ]; then echo "tsan: failed:$$failed"; exit 1; fi

fuzz: deps
	scripts/fuzz-records 60

bench: deps
	bench/run

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
