// Draws docs/loop.gif, the README's capture of the panel maker's loop: a
// bench serving a panel.cfg of its own with --edit; a gauge dragged and
// saved on the page; then a line added to the file on disk, the page
// following without a reload. Run from the repository's top folder after
// make (it uses build/win32's panelhost.exe, frames_to_gif.exe and modules):
//   node tools/capture/loop_capture.mjs
import {execFileSync} from 'node:child_process';
import {appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {launchBrowser, openPage, startServer} from '../../web/tests/bench_server.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
process.env.BENCH_SERVER ??= 'scripts/wine-env wine build/win32/bin/panelhost.exe serve build/win32/modules --port 0';
const work = mkdtempSync(path.join(top, 'build', 'capture-'));
const rel = path.relative(top, work);
const cfg = [
  '[Window Titles]', 'Window00=Main Panel', '', '[Window00]', 'size_mm=760,300', 'background_color=52,56,62',
  'gauge00=PitotDial!PitotDial, 20, 20, 260, 260   // airspeed',
  'gauge01=RevDial!RevDial, 470, 20, 260, 260',
].join('\r\n') + '\r\n';
writeFileSync(path.join(work, 'panel.cfg'), cfg);

const server = await startServer(['--cfg', `${rel}/panel.cfg`, '--edit']);
const browser = await launchBrowser();
const frames = [];
try {
  const t = {after() {}};
  const {page} = await openPage(browser, t, server.url, {viewport: {width: 1360, height: 800}});
  await page.waitForFunction(() => window.bench?.hello && window.bench.framesDrawn >= 1);
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'set', name: 'rpm', value: 2400})));
  const card = page.locator('.panel-card');
  let clip;  // one size for every frame: the card as it first stands, and room for the edit bar's status
  const shot = async (cs) => {
    if (!clip) {
      const c = await card.boundingBox();
      clip = {x: c.x, y: c.y, width: c.width, height: c.height + 40};
    }
    await page.waitForTimeout(120);
    const file = path.join(work, `frame-${String(frames.length).padStart(3, '0')}.png`);
    await page.screenshot({path: file, clip});
    frames.push(`${path.relative(top, file)}:${cs}`);
  };
  await shot(100);
  await page.click('#edit-toggle');
  await shot(80);
  const box = page.locator('.edit-box[data-line="gauge01"]');
  await box.scrollIntoViewIfNeeded();
  const b = await box.boundingBox();
  await page.mouse.move(b.x + 130, b.y + 130);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) {
    await page.mouse.move(b.x + 130 - 14 * i, b.y + 130);
    await shot(12);
  }
  await page.mouse.up();
  await page.waitForFunction(() => window.bench.hello.edit.unsaved.length > 0);
  await shot(80);
  await page.click('#edit-save');
  await page.locator('#edit-status', {hasText: 'saved'}).waitFor();
  await shot(180);
  await page.click('#edit-toggle');
  // The file edited outside the bench: a third gauge appears on the open page.
  const layouts = await page.evaluate(() => window.bench.layouts);
  appendFileSync(path.join(work, 'panel.cfg'), 'gauge02=TankDial!TankDial, 640, 150, 110, 110\r\n');
  await page.waitForFunction((n) => window.bench.layouts > n, layouts);
  await shot(220);
} finally {
  await browser.close();
  await server.stop();
}
const gif = path.join(top, 'docs', 'loop.gif');
execFileSync('scripts/wine-env', ['wine', 'build/win32/bin/frames_to_gif.exe', path.relative(top, gif), ...frames],
  {cwd: top, stdio: 'inherit'});
if (!process.env.KEEP_FRAMES) rmSync(work, {recursive: true, force: true});
console.log(`wrote ${path.relative(top, gif)} (${frames.length} frames)`);
