// The live bench end to end, in a real browser: prints figures, checks none.
//
//   node web/tests/bench_perf.mjs [--moves N] [--pages N] [--seconds S]
//
// 1. Slider to paint: the airspeed slider is moved N times (default 200) to
//    alternate values, each at a random point of the panel's tick; the time
//    from the move to the browser's next paint after the changed airspeed
//    gauge's tile was drawn on the canvas. Target: p95 <= 100 ms.
// 2. The tick rate with several pages open (default 5) while a scenario
//    plays, so that gauges change on every tick: per page, the state
//    messages it received a second, the server's ticks a second as that page
//    saw them, and the longest gap between two states. Target: 18 Hz.
//
// The server is BENCH_SERVER's command (see bench_server.mjs); without one,
// the build's panelhost.exe serves the build's modules, under Wine on Linux.

import {existsSync} from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';
import {launchBrowser, startServer, webDir} from './bench_server.mjs';

const {values: opts} = parseArgs({
  options: {
    moves: {type: 'string', default: '200'},
    pages: {type: 'string', default: '5'},
    seconds: {type: 'string', default: '15'},
  },
});
const MOVES = Number(opts.moves);
const PAGES = Number(opts.pages);
const SECONDS = Number(opts.seconds);
const WAIT_MS = 15_000;
const MOVE_WAIT_MS = 3000; // a move whose change is not painted by then counts as lost

const topDir = path.resolve(webDir, '..');
if (!process.env.BENCH_SERVER) {
  const build = path.join(topDir, 'build', 'win32');
  const exe = path.join(build, 'bin', 'panelhost.exe');
  if (!existsSync(exe)) {
    console.error('no BENCH_SERVER and no build/win32/bin/panelhost.exe: run make first');
    process.exit(2);
  }
  const wine = process.platform === 'win32' ? '' : 'wine ';
  process.env.BENCH_SERVER = `${wine}${exe} serve ${path.join(build, 'modules')} --port 0`;
  process.env.WINEPREFIX ??= path.join(build, 'wineprefix');
  process.env.WINEDEBUG ??= '-all';
  process.env.WINEDLLOVERRIDES ??= 'mscoree,mshtml=';
}

// Runs in each page before its own scripts: notes when each tile is drawn on
// the panel's canvas and when each state message arrives.
function instrument() {
  window.perf = {states: [], waiter: null};
  // Tiles may hold only the changed part of a gauge: any overlap counts.
  const overlaps = (g, x, y, w, h) => x < g.x + g.w && g.x < x + w && y < g.y + g.h && g.y < y + h;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...a) {
    drawImage.apply(this, a);
    const w = window.perf.waiter;
    if (w && this.canvas.id === 'panel' && a.length >= 5 && overlaps(w, a[1], a[2], a[3], a[4])) {
      window.perf.waiter = null;
      w.drawn = performance.now();
      requestAnimationFrame(() => w.resolve(performance.now()));
    }
  };
  // Whether a panel frame holds a tile over the gauge: its tile headers, read in place.
  const holds = (buffer, g) => {
    const v = new DataView(buffer);
    let at = 12;
    for (let i = 0, n = v.getUint32(8, true); i < n && at + 20 <= buffer.byteLength; i++) {
      if (overlaps(g, v.getInt32(at, true), v.getInt32(at + 4, true), v.getInt32(at + 8, true), v.getInt32(at + 12, true))) return true;
      at += 20 + v.getUint32(at + 16, true);
    }
    return false;
  };
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => {
        const w = window.perf.waiter;
        if (w && !w.arrived && typeof e.data !== 'string' && holds(e.data, w)) w.arrived = performance.now();
        if (typeof e.data !== 'string' || !e.data.includes('"state"')) return;
        const m = JSON.parse(e.data);
        if (m.type === 'state') window.perf.states.push([performance.now(), m.tick]);
      });
    }
  };
}

async function openPage(browser, url) {
  const context = await browser.newContext({viewport: {width: 1400, height: 1000}});
  await context.addInitScript(instrument);
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.goto(url);
  await page.waitForFunction(() => window.bench?.hello && window.bench.state && window.bench.framesDrawn >= 1);
  return {context, page};
}

function quantile(sorted, q) {
  if (!sorted.length) return NaN;
  const i = (sorted.length - 1) * q;
  const lo = Math.floor(i);
  return sorted[lo] + (sorted[Math.min(lo + 1, sorted.length - 1)] - sorted[lo]) * (i - lo);
}
const ms = (v) => `${v.toFixed(1)} ms`;

// One move of the airspeed slider as the user's release of it: the value
// set, its input and change events; resolves with the time to the paint of
// the first tile over the gauge (the backdrop is sent only at the start).
async function sliderToPaint(page, gauge, value) {
  return page.evaluate(async ([name, v, timeout]) => {
    const g = window.bench.hello.gauges.find((x) => x.name === name);
    const slider = document.querySelector('#inputs li[data-name="airspeed"] input[type=range]');
    const waiter = {x: g.x, y: g.y, w: g.w, h: g.h};
    const painted = new Promise((resolve) => { waiter.resolve = resolve; });
    window.perf.waiter = waiter;
    const start = performance.now();
    slider.value = String(v);
    slider.dispatchEvent(new Event('input', {bubbles: true}));
    slider.dispatchEvent(new Event('change', {bubbles: true}));
    const end = await Promise.race([painted, new Promise((r) => setTimeout(() => r(null), timeout))]);
    window.perf.waiter = null;
    if (end === null) return null;
    return {total: end - start, arrived: (waiter.arrived ?? waiter.drawn) - start, drawn: waiter.drawn - start};
  }, [gauge, value, MOVE_WAIT_MS]);
}

async function measureSlider(browser, url) {
  const {context, page} = await openPage(browser, url);
  // The gauge that shows airspeed: the one whose tile changes when it is set.
  const gauge = await page.evaluate(() => window.bench.hello.gauges.find((g) => g.name === 'PitotDial')?.name);
  if (!gauge) throw new Error('the panel has no PitotDial');
  const parts = {total: [], arrived: [], decoded: [], painted: []};
  let lost = 0;
  for (let i = 0; i < MOVES + 5; i++) {
    const t = await sliderToPaint(page, gauge, i % 2 ? 60 : 20);
    if (i < 5) continue; // warm-up
    if (t === null) {
      lost++;
    } else {
      parts.total.push(t.total);
      parts.arrived.push(t.arrived);
      parts.decoded.push(t.drawn - t.arrived);
      parts.painted.push(t.total - t.drawn);
    }
    await page.waitForTimeout(Math.random() * 60); // a random point of the next tick
  }
  await page.evaluate(() => window.bench.socket.send(JSON.stringify({type: 'release', name: 'airspeed'})));
  await context.close();
  for (const list of Object.values(parts)) list.sort((a, b) => a - b);
  const line = (what, list) => console.log(`  ${what.padEnd(36)} median ${ms(quantile(list, 0.5)).padStart(9)}` +
    `  quartiles ${ms(quantile(list, 0.25)).padStart(9)} - ${ms(quantile(list, 0.75)).padStart(9)}` +
    `  p95 ${ms(quantile(list, 0.95)).padStart(9)}  max ${ms(list.at(-1)).padStart(9)}`);
  console.log(`slider moved -> changed frame painted, ${parts.total.length} moves${lost ? `, ${lost} never painted` : ''}:`);
  line('move -> painted (target p95 <= 100 ms)', parts.total);
  line('  move -> frame received', parts.arrived);
  line('  received -> tile drawn (decode)', parts.decoded);
  line('  drawn -> next paint', parts.painted);
  return {p95: quantile(parts.total, 0.95), lost};
}

async function measureRate(browser, url) {
  const pages = [];
  for (let i = 0; i < PAGES; i++) pages.push(await openPage(browser, url));
  const driver = pages[0].page;
  const scenario = await driver.evaluate(() => window.bench.hello.scenarios?.[0]?.name);
  const send = (m) => driver.evaluate((t) => window.bench.socket.send(t), JSON.stringify(m));
  if (scenario) {
    await send({type: 'scenario', action: 'load', name: scenario});
    await send({type: 'scenario', action: 'play'});
  }
  await driver.waitForTimeout(1000); // every page settled on the playing panel
  const marks = await Promise.all(pages.map(({page}) => page.evaluate(() => [performance.now(), window.perf.states.length, window.bench.framesDrawn])));
  await driver.waitForTimeout(SECONDS * 1000);
  const rows = await Promise.all(pages.map(({page}, i) => page.evaluate(([from, count, frames]) => {
    const s = window.perf.states.slice(count);
    const span = (s.at(-1)[0] - s[0][0]) / 1000;
    let gap = 0;
    for (let k = 1; k < s.length; k++) gap = Math.max(gap, s[k][0] - s[k - 1][0]);
    return {
      received: s.length / ((performance.now() - from) / 1000),
      ticks: (s.at(-1)[1] - s[0][1]) / span,
      frames: (window.bench.framesDrawn - frames) / ((performance.now() - from) / 1000),
      gap,
    };
  }, marks[i])));
  if (scenario) await send({type: 'scenario', action: 'stop'});
  for (const {context} of pages) await context.close();
  console.log(`\n${PAGES} pages open for ${SECONDS} s${scenario ? ` while "${scenario}" plays` : ''}:`);
  console.log('  page  states/s  server ticks/s  frames drawn/s  longest gap');
  rows.forEach((r, i) => console.log(`  ${String(i + 1).padEnd(4)}  ${r.received.toFixed(2).padStart(8)}  ${r.ticks.toFixed(2).padStart(14)}` +
    `  ${r.frames.toFixed(2).padStart(14)}  ${ms(r.gap).padStart(11)}`));
  const lowest = Math.min(...rows.map((r) => r.received));
  console.log(`  lowest: ${lowest.toFixed(2)} states/s   target: 18 Hz on every page`);
  return lowest;
}

const server = await startServer();
let told = '';
server.child.stdout.on('data', (d) => { told += d; });
const browser = await launchBrowser();
try {
  console.log(`bench at ${server.url}\n`);
  await measureSlider(browser, server.url);
  await measureRate(browser, server.url);
} finally {
  await browser.close();
  const ended = new Promise((resolve) => server.child.stdout.once('close', resolve));
  await server.stop();
  await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 3000))]);
}
// The server's own account of its panel thread, over both runs.
const panel = told.split('\n').find((l) => l.startsWith('panel thread:'));
if (panel) console.log(`\n${panel}`);
