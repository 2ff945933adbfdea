// A panel maker's whole panel.cfg on the page: every window and the
// virtual-cockpit sheet listed, the hidden one closed at first, each window's
// pixels as `panelhost panel --cfg --window N` draws it, and a click in one
// window shown in every window that places the same gauge.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {benchCommand, launchBrowser, openPage, startServer, topDir} from './bench_server.mjs';

const WAIT_MS = 15_000;
const TEST = {timeout: 120_000};
let server;
let browser;
let dir;

// A BMP of `w` x `h`: 24-bit, or 8-bit with a grey palette, bottom-up.
function bmp(w, h, bits, colour) {
  const row = bits === 24 ? (w * 3 + 3) & ~3 : (w + 3) & ~3;
  const palette = bits === 8 ? 256 * 4 : 0;
  const offset = 54 + palette;
  const bytes = Buffer.alloc(offset + row * h);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(offset, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(w, 18);
  bytes.writeInt32LE(h, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(bits, 28);
  bytes.writeUInt32LE(row * h, 34);
  if (bits === 8) for (let i = 0; i < 256; i++) bytes.writeUInt32LE((i << 16) | (i << 8) | i, 54 + 4 * i);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const at = offset + (h - 1 - y) * row + (bits === 24 ? 3 * x : x);
      const [r, g, b] = colour(x, y);
      if (bits === 24) bytes[at] = b, bytes[at + 1] = g, bytes[at + 2] = r;
      else bytes[at] = r;
    }
  }
  return bytes;
}

const CFG = [
  '// A trainer\'s panel: three windows and a virtual-cockpit sheet',
  '[Window Titles]',
  'Window00=Main Panel',
  'Window01=Lights',
  'Window02=Engine Start',
  '',
  '[Window00]',
  'file=main24.bmp',
  'gauge00=PitotDial!PitotDial, 10, 10, 200, 200',
  'gauge01=MasterButton!MasterButton, 230, 20',
  'gauge02=MasterLamp.MasterLamp, 240, 180, 30, 30',
  '',
  '[Window01]',
  'size_mm=300,300',
  'visible=0',
  'background_color=30,30,36',
  'gauge00=LampBank!LampBank, 10, 10, 280, 280',
  '',
  '[Window02]',
  'file=engine8.bmp',
  'gauge00=CrankButton!CrankButton, 20, 20, 100, 100',
  'gauge01=CrankLamp!CrankLamp, 140, 40, 48, 48',
  '',
  '[Vcockpit01]',
  'size_mm=256,256',
  'pixel_size=256,256',
  'texture=$VC01',
  'background_color=60,50,40',
  'gauge00=PitotDial!PitotDial, 0, 0, 160, 160',
  'gauge01=MasterLamp!MasterLamp, 180, 20, 60, 60',
  // A copy at the same size on the same plain backdrop: the same tile bytes, decoded once by the page.
  'gauge02=MasterLamp!MasterLamp, 180, 100, 60, 60',
].join('\r\n') + '\r\n';

before(async () => {
  mkdirSync(path.join(topDir, 'build'), {recursive: true});
  dir = mkdtempSync(path.join(topDir, 'build', 'windows-'));
  writeFileSync(path.join(dir, 'main24.bmp'), bmp(400, 220, 24, (x, y) => [40 + (x % 50), 60 + (y % 40), 90]));
  writeFileSync(path.join(dir, 'engine8.bmp'), bmp(200, 140, 8, (x, y) => [30 + ((x + y) % 60)]));
  writeFileSync(path.join(dir, 'panel.cfg'), CFG);
  server = await startServer(['--cfg', `${path.relative(topDir, dir)}/panel.cfg`]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (dir) rmSync(dir, {recursive: true, force: true});
});

// The window as `panelhost panel` draws it at the bench's state, as RGBA rows.
function panelPicture(window, state, tokens) {
  const sets = tokens.flatMap((name) => ['--set', `${name}=${state.values[name]}${name === 'vertical-speed' ? 'fpm' : ''}`]);
  const [program, ...args] = benchCommand('panel');
  const out = `${path.relative(topDir, dir)}/window${window}.png`;
  execFileSync(program, [...args, '--cfg', `${path.relative(topDir, dir)}/panel.cfg`, '--window', String(window),
    ...sets, '-o', out], {cwd: topDir, stdio: ['ignore', 'ignore', 'pipe'], timeout: 60_000});
  return readFileSync(path.join(topDir, out));
}

async function openBench(t) {
  const {page, troubles} = await openPage(browser, t, server.url, {viewport: {width: 1400, height: 1400}, waitMs: WAIT_MS});
  await page.waitForFunction(() => window.bench?.hello && window.bench.state && window.bench.windows.length === 4 &&
    window.bench.windows.every((w) => w.framesDrawn >= 1));
  await page.selectOption('#zoom', 'actual');
  return {page, troubles};
}

// How many pixels of window `id`'s canvas differ from the PNG given.
async function pixelsApart(page, id, png) {
  return page.evaluate(async ([id, bytes]) => {
    const canvas = id === 0 ? document.getElementById('panel')
      : document.querySelector(`#more-windows .bench-window[data-window="${id}"] canvas`);
    const picture = await createImageBitmap(new Blob([new Uint8Array(bytes)], {type: 'image/png'}));
    const other = new OffscreenCanvas(picture.width, picture.height).getContext('2d');
    other.drawImage(picture, 0, 0);
    if (picture.width !== canvas.width || picture.height !== canvas.height)
      return `size ${canvas.width}x${canvas.height}, want ${picture.width}x${picture.height}`;
    const a = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const b = other.getImageData(0, 0, picture.width, picture.height).data;
    let apart = 0;
    for (let i = 0; i < a.length; i += 4) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) apart++;
    return apart;
  }, [id, [...png]]);
}

test('every window and the cockpit sheet are listed, the hidden one closed, each drawn as panel --window draws it', TEST, async (t) => {
  const {page, troubles} = await openBench(t);
  const listed = await page.locator('#windows button').allInnerTexts();
  assert.deepEqual(listed, ['Main Panel', 'Lights', 'Engine Start', '$VC01']);
  const open = await page.evaluate(() => window.bench.windows.map((w) => w.open));
  assert.deepEqual(open, [true, false, true, true]);
  assert.equal(await page.locator('#more-windows .bench-window[data-window="1"]').isVisible(), false);
  // The notes of the layout are on the page too.
  assert.equal(await page.locator('#notes-card').isVisible(), true);

  // Nothing moves on a panel at rest: each window against the tool's picture.
  await page.waitForTimeout(500);
  const state = await page.evaluate(() => window.bench.state);
  const tokens = await page.evaluate(() => window.bench.hello.inputs.filter((i) => i.kind === 'token').map((i) => i.name));
  for (const id of [0, 2, 3]) {
    const apart = await pixelsApart(page, id, panelPicture(id === 3 ? 'Vcockpit01' : id, state, tokens));
    assert.equal(apart, 0, `window ${id}: ${apart} pixels differ`);
  }

  // Opened from the list, the hidden window shows, and closes again.
  await page.locator('#windows button', {hasText: 'Lights'}).click();
  await page.waitForFunction(() => window.bench.windows[1].open);
  assert.equal(await page.locator('#more-windows .bench-window[data-window="1"]').isVisible(), true);
  if (process.env.SCREENSHOT_WINDOWS) await page.screenshot({path: process.env.SCREENSHOT_WINDOWS, fullPage: true});
  await page.locator('#more-windows .bench-window[data-window="1"] button', {hasText: 'Close'}).click();
  await page.waitForFunction(() => !window.bench.windows[1].open);
  assert.deepEqual(troubles, []);
});

test('a click in one window shows in every window that places the same gauge', TEST, async (t) => {
  const {page} = await openBench(t);
  // The battery lamp in the main window and on the cockpit sheet, before and after the master button.
  const lamp = (id, x, y) => page.evaluate(([id, x, y]) => {
    const canvas = id === 0 ? document.getElementById('panel')
      : document.querySelector(`#more-windows .bench-window[data-window="${id}"] canvas`);
    return [...canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)];
  }, [id, x, y]);
  const before = [await lamp(0, 255, 195), await lamp(3, 210, 50)];
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'click', gauge: 'MasterButton', x: 75, y: 75})));
  await page.waitForFunction(() => window.bench.state.values.battery === 1);
  await page.waitForTimeout(500);
  const after = [await lamp(0, 255, 195), await lamp(3, 210, 50)];
  assert.notDeepEqual(after[0], before[0], 'the main window\'s lamp');
  assert.notDeepEqual(after[1], before[1], 'the sheet\'s lamp');
  assert.deepEqual(after[0], after[1], 'the same lamp, lit alike in both');
  // A click at a point of a window reaches the gauge there.
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'click', window: 0, x: 230 + 75, y: 20 + 75})));
  await page.waitForFunction(() => window.bench.state.values.battery === 0);
});

// visible=0 holds for Window00 too: with every window hidden at first the
// page opens none, says so, and offers the list to open one from.
test('a panel whose every window is hidden at first opens none and says so', TEST, async (t) => {
  const hidden = [
    '[Window Titles]', 'Window00=Main Panel', 'Window01=Lights',
    '[Window00]', 'size_mm=300,200', 'visible=0 // opened from the menu', 'gauge00=PitotDial!PitotDial, 10, 10, 180, 180',
    '[Window01]', 'size_mm=300,300', 'visible=0', 'gauge00=LampBank!LampBank, 10, 10, 280, 280',
  ].join('\r\n') + '\r\n';
  writeFileSync(path.join(dir, 'hidden.cfg'), hidden);
  const other = await startServer(['--cfg', `${path.relative(topDir, dir)}/hidden.cfg`]);
  t.after(() => other.stop());
  const context = await browser.newContext({viewport: {width: 1200, height: 900}});
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.goto(other.url);
  await page.waitForFunction(() => window.bench?.hello && window.bench.windows.length === 2);
  assert.deepEqual(await page.evaluate(() => window.bench.windows.map((w) => w.open)), [false, false]);
  assert.equal(await page.locator('#none-open').isVisible(), true);
  assert.match(await page.locator('#none-open').innerText(), /visible=0/);
  assert.deepEqual(await page.locator('#windows button').allInnerTexts(), ['Main Panel', 'Lights']);
  await page.locator('#windows button', {hasText: 'Lights'}).click();
  await page.waitForFunction(() => window.bench.windows[1].open);
  assert.equal(await page.locator('#more-windows .bench-window[data-window="1"]').isVisible(), true);
});
