# A thin layer over CMake: the two commands of the quick start.
#   make demo   builds Tarnwick Mail and starts it in the demo mail directory
#   make test   builds everything (with AddressSanitizer and UBSan) and runs every test
#   make install / make uninstall   puts the two programs, their manual pages and
#               the README under PREFIX (default /usr/local), inside DESTDIR when given
#   make fuzz   builds the libFuzzer targets with clang and runs each for a while

BUILD      ?= build
TEST_BUILD ?= build-test
DEMO_DIR   ?= $(BUILD)/demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DESTDIR    ?=
BINDIR     := $(DESTDIR)$(PREFIX)/bin
MAN1DIR    := $(DESTDIR)$(PREFIX)/share/man/man1
DOCDIR     := $(DESTDIR)$(PREFIX)/share/doc/tarnwick
INSTALL    ?= install

# The Debian packages each target needs; installed when missing (see
# tools/ensure-packages.sh). less and vim-tiny are the demo's viewer and
# editor, media-types the /etc/mime.types that names attachments' types.
DEMO_PACKAGES := cmake g++ make libncurses-dev libcurl4-openssl-dev media-types less vim-tiny
TEST_PACKAGES := $(DEMO_PACKAGES) libgtest-dev tmux python3 openssl sharutils mpack uudeview \
                 mutt procmail dovecot-imapd dovecot-pop3d python3-aiosmtpd w3m
FUZZ_PACKAGES := cmake make clang libclang-rt-dev llvm
CHECK_PACKAGES := $(TEST_PACKAGES) git clang clang-format clang-tidy
ENSURE_PACKAGES ?= sh tools/ensure-packages.sh

.PHONY: all build programs demo demo-reset test check bench fuzz install install-files uninstall clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick

$(DEMO_DIR)/darazo3.ini:
	sh demo/make-demo.sh $(DEMO_DIR)

# The reader and the gateway are built; the demo starts the reader.
demo:
	@$(ENSURE_PACKAGES) "make demo" $(DEMO_PACKAGES)
	$(MAKE) programs
	$(MAKE) $(DEMO_DIR)/darazo3.ini
	cd $(DEMO_DIR) && $(CURDIR)/$(BUILD)/tarnwick

# Lays the demo mail directory out afresh (the demo keeps what you did in it).
demo-reset:
	rm -rf $(DEMO_DIR)
	sh demo/make-demo.sh $(DEMO_DIR)

test:
	@$(ENSURE_PACKAGES) "make test" $(TEST_PACKAGES)
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The code's form (clang-format, clang-tidy) and every test built with clang.
CHECK_BUILD ?= build-clang
check:
	@$(ENSURE_PACKAGES) "make check" $(CHECK_PACKAGES)
	cmake -S . -B $(CHECK_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTARNWICK_BENCH=OFF
	sh tools/check-style.sh $(CHECK_BUILD)
	cmake --build $(CHECK_BUILD) -j $(JOBS)
	cd $(CHECK_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON
	cmake --build build-bench -j $(JOBS)

# The reader and the gateway, as installed.
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick tarnwick-gateway

install: programs
	$(MAKE) install-files

# Copies what BUILD holds, without building.
install-files:
	$(INSTALL) -d $(BINDIR) $(MAN1DIR) $(DOCDIR)
	$(INSTALL) -m 755 $(BUILD)/tarnwick $(BINDIR)/tarnwick
	$(INSTALL) -m 755 $(BUILD)/tools/tarnwick-gateway $(BINDIR)/tarnwick-gateway
	$(INSTALL) -m 644 docs/man/tarnwick.1 $(MAN1DIR)/tarnwick.1
	$(INSTALL) -m 644 docs/man/tarnwick-gateway.1 $(MAN1DIR)/tarnwick-gateway.1
	$(INSTALL) -m 644 README.md $(DOCDIR)/README.md

uninstall:
	rm -f $(BINDIR)/tarnwick $(BINDIR)/tarnwick-gateway
	rm -f $(MAN1DIR)/tarnwick.1 $(MAN1DIR)/tarnwick-gateway.1
	rm -f $(DOCDIR)/README.md
	-rmdir $(DOCDIR) 2>/dev/null

# Seconds each fuzz target runs, and how many run at once.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 20
FUZZ_JOBS    ?= 2

fuzz:
	@$(ENSURE_PACKAGES) "make fuzz" $(FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNWICK_FUZZ=ON -DTARNWICK_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench $(FUZZ_BUILD)
