# A thin layer over CMake: the two commands of the quick start.
#   make demo   builds Tarnwick Mail and starts it in the demo mail directory
#   make test   builds everything (with AddressSanitizer and UBSan) and runs every test
#   make fuzz   builds the libFuzzer targets with clang and runs each for a while

BUILD      ?= build
TEST_BUILD ?= build-test
DEMO_DIR   ?= $(BUILD)/demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo demo-reset test bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick

$(DEMO_DIR)/darazo3.ini:
	sh demo/make-demo.sh $(DEMO_DIR)

demo: build $(DEMO_DIR)/darazo3.ini
	cd $(DEMO_DIR) && $(CURDIR)/$(BUILD)/tarnwick

# Lays the demo mail directory out afresh (the demo keeps what you did in it).
demo-reset:
	rm -rf $(DEMO_DIR)
	sh demo/make-demo.sh $(DEMO_DIR)

test:
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON
	cmake --build build-bench -j $(JOBS)

# Seconds each fuzz target runs, and how many run at once.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_JOBS    ?= 2

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench $(FUZZ_BUILD)
