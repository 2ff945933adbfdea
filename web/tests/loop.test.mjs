// The panel maker's loop on the page: the bench watches its panel.cfg and
// modules' folder; an edit to the file, a slip in it and a module rebuilt
// while it runs reach the open page without a reload, the aircraft going on.
import assert from 'node:assert/strict';
import {appendFileSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {benchCommand, launchBrowser, openPage, startServer, topDir} from './bench_server.mjs';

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
  const {page, troubles} = await openPage(browser, t, server.url, {waitMs: WAIT_MS});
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

// The edit mode, on a bench of its own over a panel.cfg of its own.
async function editBench(t, cfg) {
  const editDir = mkdtempSync(path.join(topDir, 'build', 'edit-'));
  const editRel = path.relative(topDir, editDir);
  writeFileSync(path.join(editDir, 'panel.cfg'), cfg);
  const bench = await startServer(['--cfg', `${editRel}/panel.cfg`, '--edit']);
  t.after(async () => {
    await bench.stop();
    rmSync(editDir, {recursive: true, force: true});
  });
  const {page} = await openPage(browser, t, bench.url, {waitMs: WAIT_MS});
  await page.waitForFunction(() => window.bench?.hello && window.bench.framesDrawn >= 1);
  await page.selectOption('#zoom', 'actual');  // a screen pixel is a panel pixel
  await page.click('#edit-toggle');
  return {page, cfgPath: path.join(editDir, 'panel.cfg')};
}

test('a gauge dragged by a known number of pixels moves by that many on the bench, and undo puts it back', TEST, async (t) => {
  const {page} = await editBench(t, CFG);
  // Which pixels left of RevDial show the window's colour before it moves.
  const bareBefore = await page.evaluate(() => {
    const row = document.getElementById('panel').getContext('2d').getImageData(290, 160, 50, 1).data;
    return Array.from({length: 50}, (_, i) => row[4 * i] === 40 && row[4 * i + 1] === 44 && row[4 * i + 2] === 50);
  });
  assert.ok(bareBefore.some(Boolean));
  const box = page.locator('.edit-box[data-line="gauge01"]');
  const b = await box.boundingBox();
  const layouts = await page.evaluate(() => window.bench.layouts);
  // Alt: no snapping, so that the gauge lands where the pointer put it.
  await page.keyboard.down('Alt');
  await page.mouse.move(b.x + 50, b.y + 50);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(b.x + 50 - 5 * i, b.y + 50 + 2 * i);
  await page.mouse.up();
  await page.keyboard.up('Alt');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].x === 295);
  assert.deepEqual(await gauges(page), [['PitotDial', 10, 10, 280, 280], ['RevDial', 295, 20, 280, 280]]);
  assert.ok(await page.evaluate((n) => window.bench.layouts > n, layouts));
  assert.match(await page.locator('#edit-status').innerText(), /1 unsaved: Window00 gauge01/);
  assert.equal(await page.locator('#edit-x').inputValue(), '295');
  // The real module draws there: left of where it was, pixels that showed
  // the window's colour now show its dial.
  await page.waitForFunction((was) => {
    const row = document.getElementById('panel').getContext('2d').getImageData(290, 160, 50, 1).data;
    return was.some((bare, i) => bare && (row[4 * i] !== 40 || row[4 * i + 1] !== 44 || row[4 * i + 2] !== 50));
  }, bareBefore);
  // Ctrl+Z undoes the whole drag, one step; Ctrl+Y does it again.
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].x === 320);
  await page.keyboard.press('Control+y');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].x === 295);
  // Arrow keys nudge the selected gauge: 1 pixel, Shift 10.
  await page.locator('.edit-box[data-line="gauge01"]').focus();
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].y === 30);
  assert.equal(await page.evaluate(() => window.bench.hello.windows[0].gauges[1].x), 296);
  // A size typed into w.
  await page.fill('#edit-w', '200');
  await page.press('#edit-w', 'Enter');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].w === 200);
});

test('a gauge dragged and saved gives a panel.cfg that differs from the original in that one number alone', TEST, async (t) => {
  const {page, cfgPath} = await editBench(t, CFG);
  const b = await page.locator('.edit-box[data-line="gauge01"]').boundingBox();
  await page.keyboard.down('Alt');
  await page.mouse.move(b.x + 60, b.y + 60);
  await page.mouse.down();
  await page.mouse.move(b.x + 60 - 25, b.y + 60, {steps: 5});
  await page.mouse.up();
  await page.keyboard.up('Alt');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].x === 295);
  await page.click('#edit-save');
  await page.locator('#edit-status', {hasText: 'saved 1 line (gauge01)'}).waitFor();
  const saved = readFileSync(cfgPath, 'latin1');
  assert.equal(saved, CFG.replace('gauge01=RevDial!RevDial, 320, 10,', 'gauge01=RevDial!RevDial, 295, 10,'));
  // The file as it was, in the backup the status names.
  const backup = /the file as it was is in (\S+)$/.exec(await page.locator('#edit-status').innerText())[1];
  assert.equal(readFileSync(path.join(path.dirname(cfgPath), backup), 'latin1'), CFG);
  // Nothing is left unsaved; the bench reads its own save back without a word.
  await page.waitForTimeout(600);
  assert.equal(await page.locator('#edit-save').isDisabled(), true);
  assert.equal(await page.locator('#problems').isHidden(), true);
  assert.deepEqual((await gauges(page))[1], ['RevDial', 295, 10, 280, 280]);
});

test('a corner dragged with Shift keeps the aspect; an edge snaps to the next gauge', TEST, async (t) => {
  const {page} = await editBench(t, CFG);
  const corner = page.locator('.edit-box[data-line="gauge01"] .edit-corner.se');
  const c = await corner.boundingBox();
  await page.keyboard.down('Shift');
  await page.mouse.move(c.x + 5, c.y + 5);
  await page.mouse.down();
  await page.mouse.move(c.x + 5 - 80, c.y + 5 - 20, {steps: 4});
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].w === 200);
  assert.deepEqual((await gauges(page))[1], ['RevDial', 320, 10, 200, 200]);
  // Dragged to 4 px from PitotDial's right edge (290): it snaps there.
  const b = await page.locator('.edit-box[data-line="gauge01"]').boundingBox();
  await page.mouse.move(b.x + 20, b.y + 20);
  await page.mouse.down();
  await page.mouse.move(b.x + 20 - 26, b.y + 20, {steps: 3});
  await page.mouse.up();
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[1].x === 290);
});

test('a save after the file changed on disk refuses to overwrite it and names the lines that differ', TEST, async (t) => {
  const {page, cfgPath} = await editBench(t, CFG);
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'move', window: 0, gauge: 'gauge00', x: 12})));
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[0].x === 12);
  // Someone else's edit, outside the bench.
  const outside = CFG.replace('// A panel being made', '// A panel being made, by two');
  writeFileSync(cfgPath, outside);
  await page.waitForTimeout(600);  // the watcher reads it; the edit stays laid over it
  assert.equal(await page.evaluate(() => window.bench.hello.windows[0].gauges[0].x), 12);
  await page.click('#edit-save');
  await page.locator('#edit-conflict').waitFor({state: 'visible'});
  assert.match(await page.locator('#edit-conflict-text').innerText(), /has changed on disk since it was read \(lines 1 differ\); nothing was written/);
  assert.equal(readFileSync(cfgPath, 'latin1'), outside, 'the file is as the other edit left it');
  // Dropping the edits reads the file as it now is.
  await page.click('#edit-revert');
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[0].x === 10);
  assert.match(await page.locator('#edit-status').innerText(), /no unsaved edits/);
  // Again, and this time the edits are applied to the file as it now is.
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'move', window: 0, gauge: 'gauge00', x: 14})));
  await page.waitForFunction(() => window.bench.hello.windows[0].gauges[0].x === 14);
  const third = outside.replace('// A panel being made, by two', '// A panel being made, by three');
  writeFileSync(cfgPath, third);
  await page.waitForTimeout(600);
  await page.click('#edit-save');
  await page.locator('#edit-conflict').waitFor({state: 'visible'});
  await page.click('#edit-rebase');
  await page.locator('#edit-status', {hasText: 'saved 1 line (gauge00)'}).waitFor();
  assert.equal(readFileSync(cfgPath, 'latin1'), third.replace('PitotDial!PitotDial, 10, 10,', 'PitotDial!PitotDial, 14, 10,'));
});

test('the edit messages are refused with one clear error when the bench runs without --edit', TEST, async (t) => {
  const {page} = await openBench(t);
  assert.equal(await page.locator('#edit-bar').isHidden(), true);
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'move', window: 0, gauge: 'gauge01', x: 5})));
  await page.locator('#alerts .alert-text', {hasText: 'move: the edit mode is off'}).waitFor();
});
