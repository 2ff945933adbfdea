# Two commands:
#   make        install what the build needs, build every module into dist/
#   make test   the same, then run every test suite (native, and Windows-side under Wine)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WINE_ENV = WINEPREFIX=$(CURDIR)/build/win32/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

.PHONY: all test bootstrap native win32 dist clean

all: dist

bootstrap:
	@scripts/bootstrap

native: bootstrap
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32: bootstrap
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

dist: native win32
	@mkdir -p dist
	cp build/win32/modules/*.gau dist/
	@echo "modules in dist/:"; ls dist

test: dist
	ctest --preset native -j $(JOBS)
	@# Create the Wine prefix once, before suites start in parallel.
	$(WINE_ENV) wineboot -i >/dev/null 2>&1 || true
	ctest --preset win32 -j $(JOBS)
	-$(WINE_ENV) wineserver -k >/dev/null 2>&1

clean:
	rm -rf build dist
