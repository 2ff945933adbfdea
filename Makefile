# Two commands:
#   make        install what the build needs, build every module into dist/, with the
#               panelhost tool, a picture of the whole panel and its panel configuration
#   make test   the same, then run every test suite (native, and Windows-side under Wine)
#
# Both redo only what changed: each build tree is configured once (its build runs
# CMake again when a CMakeLists file changes), and dist/'s pictures are drawn again
# (by the win32 build) only when panelhost.exe or a module has changed.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# CTest's slots: three times the cores, since several suites mostly wait (with
# twice the cores, the first seconds left a core idle while the flood, page
# and launcher suites waited on their servers); the busy ones take more than
# one slot each (tests/win32/CMakeLists.txt).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
WINEPREFIX_DIR = $(CURDIR)/build/win32/wineprefix
# Runs what follows it in the build's Wine environment (scripts/wine-env).
WINE_ENV = WINEPREFIX=$(WINEPREFIX_DIR) $(CURDIR)/scripts/wine-env
WINE_SESSION = build/win32/wine-session.pid

.PHONY: all test bootstrap native win32 native-build win32-build dist dist-files package clean

all: dist

bootstrap:
	@scripts/bootstrap

# $(call configure,PRESET): configures build/PRESET unless it is set up already;
# a tree another generator left behind is configured afresh.
configure = @[ -f build/$(1)/build.ninja ] || { rm -rf build/$(1)/CMakeCache.txt build/$(1)/CMakeFiles; cmake --preset $(1); }

native: bootstrap
	@$(MAKE) --no-print-directory native-build

win32: bootstrap
	@$(MAKE) --no-print-directory win32-build

native-build:
	$(call configure,native)
	cmake --build --preset native -j $(JOBS)

win32-build:
	$(call configure,win32)
	cmake --build --preset win32 -j $(JOBS)

# The two builds run side by side: the small native one fills the time the
# other's configuration and first steps leave. dist/ is made by a make of its
# own, which reads the files' times once the builds have written them.
dist: bootstrap
	@$(MAKE) --no-print-directory -j2 native-build win32-build
	@$(MAKE) --no-print-directory dist-files

DIST_MODULES = $(patsubst build/win32/modules/%,dist/%,$(wildcard build/win32/modules/*.gau))

dist-files: dist/panelhost.exe dist/panelhost $(DIST_MODULES) dist/panel.png dist/panel.cfg.example dist/engine-start.gif
	@echo "in dist/:"; ls dist

dist/%.gau: build/win32/modules/%.gau
	@mkdir -p $(@D)
	cp $< $@

dist/panelhost.exe: build/win32/bin/panelhost.exe
	@mkdir -p $(@D)
	cp $< $@

dist/panelhost: host/tool/panelhost.sh
	@mkdir -p $(@D)
	install -m 755 $< $@

# The whole panel at the default flight state, its layout as a panel
# configuration, and the engine-start animation: drawn by the win32 build
# (cmake/pictures.cmake) as soon as panelhost.exe and the modules are built,
# again only when one of them has changed.
dist/panel.png dist/panel.cfg.example dist/engine-start.gif: dist/%: build/win32/pictures/%
	@mkdir -p $(@D)
	cp $< $@

# The release archive, dist/light-aircraft-gauges-VERSION.zip, from dist/'s
# files (cmake/package.cmake): the same sources give the same bytes.
package: dist
	cmake -DMODULES_DIR=$(CURDIR)/dist -DEXE=$(CURDIR)/dist/panelhost.exe -DEXAMPLE=$(CURDIR)/dist/panel.cfg.example \
	  -DREADME=$(CURDIR)/docs/README.txt -DVERSION_FROM=$(CURDIR)/CMakeLists.txt -DWORK=$(CURDIR)/build/package \
	  -DOUT_DIR=$(CURDIR)/dist -DZIP_TOOL=$(CURDIR)/build/native/tools/package/release_zip -P cmake/package.cmake

# The Windows-side suites share one Wine session, started here with its output
# on /dev/null. Wine's server and its background programs live as long as any
# Wine program does: started by a suite, they would hold that suite's output
# pipe open, and ctest would wait for them long after the suite ended. A program
# that waits (cmd's pause, on a pipe that stays open) keeps the session up, and
# wineboot returns once it is up; when the suites are done, the waiting program
# and the session are ended.
test: dist
	ctest --preset native -j $(JOBS)
	setsid sh -c 'sleep 86400 | $(WINE_ENV) wine cmd /c pause' </dev/null >/dev/null 2>&1 & echo $$! > $(WINE_SESSION)
	$(WINE_ENV) wineboot -i </dev/null >/dev/null 2>&1 || true
	ctest --preset win32 -j $(TEST_JOBS); status=$$?; \
	  kill -- -$$(cat $(WINE_SESSION)) 2>/dev/null; rm -f $(WINE_SESSION); \
	  $(WINE_ENV) wineserver -k >/dev/null 2>&1; exit $$status

clean:
	rm -rf build dist
