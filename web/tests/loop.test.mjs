// The panel maker's loop on the page: the bench watches its panel.cfg and
// modules' folder; an edit to the file, a slip in it and a module rebuilt
// while it runs reach the open page without a reload, the aircraft going on.
import assert from 'node:assert/strict';
import {appendFileSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {benchCommand, launchBrowser, startServer, topDir} from './bench_server.mjs';

const WAIT_MS = 20_000;
const TEST = {timeout: 120_000};
let server;
let browser;
let dir;
let rel;

const CFG = [
  '// A panel being made',
  '[Window Titles]',
  'Window00=Main Panel',
  '',
  '[Window00]',
  'size_mm=700,320',
  'background_color=40,44,50',
  'gauge00=PitotDial!PitotDial, 10, 10, 280, 280   // airspeed',
  'gauge01=RevDial!RevDial, 320, 10, 280, 280',
].join('\r\n') + '\r\n';

const modulesDir = () => path.join(topDir, benchCommand('serve')[benchCommand('serve').indexOf('serve') + 1]);
const fixture = (sub) => path.join(modulesDir(), '..', 'tests', 'fixtures', sub, 'RevDial.gau');

before(async () => {
  mkdirSync(path.join(topDir, 'build'), {recursive: true});
  dir = mkdtempSync(path.join(topDir, 'build', 'loop-'));
  rel = path.relative(topDir, dir);
  for (const f of readdirSync(modulesDir())) if (f.endsWith('.gau')) copyFileSync(path.join(modulesDir(), f), path.join(dir, f));
  writeFileSync(path.join(dir, 'panel.cfg'), CFG);
  server = await startServer(['--cfg', `${rel}/panel.cfg`], {modules: rel});
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, {recursive: true, force: true});
});

async function openBench(t) {
  const context = await browser.newContext({viewport: {width: 1400, height: 1000}});
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  const troubles = [];
  page.on('pageerror', (err) => troubles.push(err.message));
  await page.goto(server.url);
  await page.waitForFunction(() => window.bench?.hello && window.bench.state && window.bench.framesDrawn >= 1);
  return {page, troubles};
}

const gauges = (page) => page.evaluate(() => window.bench.hello.windows[0].gauges.map((g) => [g.name, g.x, g.y, g.w, g.h]));

test('a line appended to the panel.cfg appears on the open page, the aircraft and the page going on', TEST, async (t) => {
  const {page, troubles} = await openBench(t);
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'set', name: 'rpm', value: 3100})));
  await page.waitForFunction(() => window.bench.state.values.rpm === 3100);
  const before = await page.evaluate(() => ({tick: window.bench.state.tick, layouts: window.bench.layouts}));
  await page.evaluate(() => { window.marker = 'kept'; });  // gone if the page were loaded again
  appendFileSync(path.join(dir, 'panel.cfg'), 'gauge02=TankDial!TankDial, 610, 20, 80, 80\r\n');
  await page.waitForFunction((n) => window.bench.layouts > n, before.layouts);
  assert.deepEqual((await gauges(page)).at(-1), ['TankDial', 610, 20, 80, 80]);
  const after = await page.evaluate(() => ({marker: window.marker, state: window.bench.state}));
  assert.equal(after.marker, 'kept');
  assert.ok(after.state.tick > before.tick, 'the ticks go on');
  assert.equal(after.state.values.rpm, 3100, 'the pin is kept');
  assert.deepEqual(after.state.pinned, ['rpm']);
  assert.deepEqual(troubles, []);
  writeFileSync(path.join(dir, 'panel.cfg'), CFG);
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges.length === 2);
});

test('a slip in the panel.cfg shows a banner and keeps the last layout until it is put right', TEST, async (t) => {
  const {page} = await openBench(t);
  const before = await gauges(page);
  // A save caught half way: the last line ends before its y.
  writeFileSync(path.join(dir, 'panel.cfg'), CFG.replace('320, 10, 280, 280\r\n', '32'));
  await page.locator('#problems').waitFor({state: 'visible'});
  const banner = await page.locator('#problems').innerText();
  assert.match(banner, /panel\.cfg:9: .*gauge01=RevDial!RevDial, 32: no y.*the last good layout goes on/s);
  assert.deepEqual(await gauges(page), before);
  // A page opened now sees the banner too.
  const late = await openBench(t);
  await late.page.locator('#problems').waitFor({state: 'visible'});
  writeFileSync(path.join(dir, 'panel.cfg'), CFG);
  await page.locator('#problems').waitFor({state: 'hidden'});
  assert.deepEqual(await gauges(page), before);
});

test('a module replaced while serving shows its new drawing; one that crashes as it loads is refused', TEST, async (t) => {
  const {page} = await openBench(t);
  const own = () => page.evaluate(() => window.bench.hello.windows[0].gauges.find((g) => g.name === 'RevDial').own);
  const before = await page.evaluate(() => window.bench.layouts);
  assert.deepEqual(await own(), [512, 512]);
  // A build writes another RevDial.gau over the one the bench runs (its 60 x 60 picture).
  copyFileSync(fixture('replacement'), path.join(dir, 'RevDial.gau'));
  await page.waitForFunction((n) => window.bench.layouts > n, before);
  assert.deepEqual(await own(), [60, 60]);
  const frames = await page.evaluate(() => window.bench.framesDrawn);
  await page.waitForFunction((n) => window.bench.framesDrawn > n, frames);
  // Then one whose module_init crashes: refused by its check, in a process of its own.
  copyFileSync(fixture('crashing'), path.join(dir, 'RevDial.gau'));
  await page.locator('#problems').waitFor({state: 'visible'});
  assert.match(await page.locator('#problems').innerText(), /RevDial\.gau is refused: .*crashed.*the module running goes on/s);
  assert.deepEqual(await own(), [60, 60], 'the module that ran goes on');
  const tick = await page.evaluate(() => window.bench.state.tick);
  await page.waitForFunction((n) => window.bench.state.tick > n + 5, tick);
  copyFileSync(path.join(modulesDir(), 'RevDial.gau'), path.join(dir, 'RevDial.gau'));
  await page.locator('#problems').waitFor({state: 'hidden'});
  assert.deepEqual(await own(), [512, 512]);
});
