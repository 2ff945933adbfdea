# Two commands:
#   make        install what the build needs, build every module into dist/, with the
#               panelhost tool, a picture of the whole panel and its panel configuration
#   make test   the same, then run every test suite (native, and Windows-side under Wine)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Runs what follows it in the build's Wine environment (scripts/wine-env).
WINE_ENV = WINEPREFIX=$(CURDIR)/build/win32/wineprefix $(CURDIR)/scripts/wine-env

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
	cp build/win32/bin/panelhost.exe dist/
	install -m 755 host/tool/panelhost.sh dist/panelhost
	@# The whole panel at the default flight state, and its layout as a panel configuration.
	cd dist && $(WINE_ENV) wine panelhost.exe panel . -o panel.png --write-cfg panel.cfg.example
	cd dist && $(WINE_ENV) wine panelhost.exe play engine-start . -o engine-start.gif
	@echo "in dist/:"; ls dist

test: dist
	ctest --preset native -j $(JOBS)
	@# Create the Wine prefix and start its session once, before suites start in parallel.
	$(WINE_ENV)
	ctest --preset win32 -j $(JOBS)
	-$(WINE_ENV) wineserver -k >/dev/null 2>&1

clean:
	rm -rf build dist
