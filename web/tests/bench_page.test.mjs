// The bench page in a real browser, against the bench server CTest names
// (see bench_server.mjs).
import assert from 'node:assert/strict';
import {mkdirSync} from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {after, before, test} from 'node:test';
import {launchBrowser, startServer, webDir} from './bench_server.mjs';

const WAIT_MS = 10_000;
const TEST = {timeout: 90_000};
let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// A fresh page on the bench, with every message it sends on its socket
// recorded, once the layout, a state and the first frame are in.
async function openBench(t, viewport = {width: 1400, height: 1000}) {
  const context = await browser.newContext({viewport});
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  const sent = [];
  const troubles = [];
  page.on('websocket', (ws) => ws.on('framesent', (f) => {
    if (typeof f.payload !== 'string') return;
    try {
      sent.push(JSON.parse(f.payload));
    } catch {
      sent.push({unparsed: f.payload});
    }
  }));
  page.on('pageerror', (err) => troubles.push(err.message));
  // Whatever the page's content security policy blocks is a trouble too.
  page.on('console', (m) => { if (/Content Security Policy/.test(m.text())) troubles.push(m.text()); });
  await page.goto(server.url);
  await page.waitForFunction(() => window.bench?.hello && window.bench.state && window.bench.framesDrawn >= 1);
  return {page, sent, troubles};
}

// Waits, bounded, for a sent message that matches.
async function sentMessage(sent, match, what) {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    const found = sent.find(match);
    if (found) return found;
    if (Date.now() > end) assert.fail(`no ${what} was sent; sent: ${JSON.stringify(sent)}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Where a point of a gauge's own picture is on the screen, from the layout
// the server gave and where the canvas is. The browser reports mouse events
// in whole screen pixels, so a click can land up to `slack` own pixels off.
async function screenPoint(page, gauge, ownX, ownY) {
  return page.evaluate(([name, ox, oy]) => {
    const {panel, gauges} = window.bench.hello;
    const g = gauges.find((x) => x.name === name);
    const r = document.getElementById('panel').getBoundingClientRect();
    const px = g.x + ((ox + 0.5) * g.w) / g.own[0];
    const py = g.y + ((oy + 0.5) * g.h) / g.own[1];
    const ownPerScreen = Math.max(g.own[0] / ((g.w * r.width) / panel.width), g.own[1] / ((g.h * r.height) / panel.height));
    return {x: r.left + (px * r.width) / panel.width, y: r.top + (py * r.height) / panel.height, slack: Math.max(1, Math.ceil(ownPerScreen))};
  }, [gauge, ownX, ownY]);
}

function assertNear(click, x, y, slack, what) {
  assert.ok(Math.abs(click.x - x) <= slack && Math.abs(click.y - y) <= slack,
    `${what}: click at ${click.x}, ${click.y}, wanted ${x}, ${y} within ${slack}`);
}

async function areaCentre(page, gauge, index) {
  const box = await page.evaluate(([name, i]) => window.bench.hello.gauges.find((g) => g.name === name).areas[i].box, [gauge, index]);
  const [x, y, w, h] = box;
  return {own: {x: Math.floor(x + w / 2), y: Math.floor(y + h / 2)}, event: await page.evaluate(([name, i]) =>
    window.bench.hello.gauges.find((g) => g.name === name).areas[i].event, [gauge, index])};
}

const inputRow = (page, name) => page.locator(`#inputs li[data-name="${name}"]`);

test('the page draws the whole panel from the first frame, with a trend per token', TEST, async (t) => {
  const {page, troubles} = await openBench(t);
  const result = await page.evaluate(() => {
    const canvas = document.getElementById('panel');
    const {panel} = window.bench.hello;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const [r, g, b] = panel.background;
    let other = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) > 24) other++;
    }
    return {size: [canvas.width, canvas.height], want: [panel.width, panel.height], share: other / (data.length / 4)};
  });
  assert.deepEqual(result.size, result.want);
  assert.ok(result.share > 0.25, `only ${(result.share * 100).toFixed(1)} % of the canvas differs from the backdrop colour`);

  const tokens = await page.evaluate(() => window.bench.hello.inputs.filter((i) => (i.kind ?? 'token') === 'token').length);
  assert.ok(tokens > 0);
  await page.waitForFunction((n) => document.querySelectorAll('#trends .trend .uplot canvas').length === n, tokens);
  assert.equal(await page.locator('#alerts').isVisible(), false, await page.locator('#alerts').innerText());
  assert.deepEqual(troubles, []);
});

test('a slider pins its input, the value shown follows, release gives it back', TEST, async (t) => {
  const {page, sent} = await openBench(t);
  for (const {name, value, unit} of [{name: 'airspeed', value: 41, unit: 'kt'}, {name: 'vertical-speed', value: 500, unit: 'ft/min'}]) {
    const row = inputRow(page, name);
    await assert.doesNotReject(row.locator('.unit', {hasText: unit}).waitFor(), `${name} in ${unit}`);
    await page.getByLabel(name, {exact: true}).fill(String(value));
    await sentMessage(sent, (m) => m.type === 'set' && m.name === name && m.value === value, `set of ${name} to ${value}`);
    await page.waitForFunction(([n, v]) => {
      const shown = Number(document.querySelector(`#inputs li[data-name="${n}"] output`).textContent);
      return Math.abs(shown - v) < 0.01 && window.bench.state.pinned.includes(n);
    }, [name, value]);
    assert.match(await row.getAttribute('class'), /\bpinned\b/);
    assert.equal(await row.locator('.pin-badge').isVisible(), true);

    await row.getByRole('button', {name: `Release ${name}`}).click();
    await sentMessage(sent, (m) => m.type === 'release' && m.name === name, `release of ${name}`);
    await page.waitForFunction((n) => !window.bench.state.pinned.includes(n), name);
    await page.waitForFunction((n) => !document.querySelector(`#inputs li[data-name="${n}"]`).classList.contains('pinned'), name);
  }
});

test('a click on a gauge area sends its own pixel and its event tops the log, highlighted', TEST, async (t) => {
  const {page, sent} = await openBench(t);
  const clicks = [['MasterButton', 0], ['CrankButton', 0]];
  for (const [gauge, index] of clicks) {
    const {own, event} = await areaCentre(page, gauge, index);
    const p = await screenPoint(page, gauge, own.x, own.y);
    await page.mouse.click(p.x, p.y);
    const click = await sentMessage(sent, (m) => m.type === 'click' && m.gauge === gauge, `click on ${gauge}`);
    assertNear(click, own.x, own.y, p.slack, gauge);
    const top = page.locator('#log li').first();
    await top.filter({hasText: event.name}).filter({hasText: gauge}).waitFor();
    assert.match(await top.innerText(), new RegExp(`#${event.id}`));
    assert.match(await top.getAttribute('class'), /\bnewest\b/);
  }
  // The earlier event moved down and is no longer the highlighted one.
  const second = page.locator('#log li').nth(1);
  assert.match(await second.innerText(), /MasterButton/);
  assert.doesNotMatch(await second.getAttribute('class'), /\bnewest\b/);
  assert.equal(await page.locator('#log li.newest').count(), 1);
});

// The cursor and tooltip over the panel, and the own pixel a click lands on,
// with the panel bigger than its own size, smaller, and at its own size.
test('cursors, tooltips and click points follow the areas at every scale', TEST, async (t) => {
  const views = [
    {viewport: {width: 1800, height: 1300}, zoom: 'fit'},
    {viewport: {width: 720, height: 900}, zoom: 'fit'},
    {viewport: {width: 1400, height: 1000}, zoom: 'actual'},
  ];
  const spots = [
    {gauge: 'MasterButton', own: [40, 110], cursor: 'pointer', tooltip: 'Master/battery/magnetos ON'},
    {gauge: 'CutoffLever', own: [120, 60], cursor: 'n-resize', tooltip: null},
    {gauge: 'CutoffLever', own: [120, 200], cursor: 's-resize', tooltip: null},
    {gauge: 'LampBank', own: [600, 300], cursor: 'n-resize', tooltip: 'Push For Strobe Light'},
    {gauge: 'PitotDial', own: [75, 75], cursor: 'default', tooltip: null},
  ];
  for (const {viewport, zoom} of views) {
    const {page, sent} = await openBench(t, viewport);
    await page.selectOption('#zoom', zoom);
    const scale = await page.evaluate(() => document.getElementById('panel').getBoundingClientRect().width / window.bench.hello.panel.width);
    if (zoom === 'actual') assert.equal(scale, 1);
    else assert.ok(scale > 1.05 || scale < 0.95, `the panel should be scaled in a ${viewport.width} px window (scale ${scale})`);
    for (const {gauge, own, cursor, tooltip} of spots) {
      const where = `${gauge} (${own}) at scale ${scale.toFixed(2)}`;
      const p = await screenPoint(page, gauge, ...own);
      await page.mouse.move(p.x, p.y);
      const shape = await page.evaluate(({x, y}) => getComputedStyle(document.elementFromPoint(x, y)).cursor, p);
      assert.equal(shape === 'auto' ? 'default' : shape, cursor, where);
      const tip = page.locator('#tooltip');
      if (tooltip) {
        await tip.filter({hasText: tooltip}).waitFor({state: 'visible'});
      } else {
        assert.equal(await tip.isVisible(), false, where);
      }
    }
    // A click away from the middle of an area still lands on its own pixel.
    sent.length = 0;
    const p = await screenPoint(page, 'MasterButton', 40, 110);
    await page.mouse.click(p.x, p.y);
    const click = await sentMessage(sent, (m) => m.type === 'click', 'click');
    assert.equal(click.gauge, 'MasterButton');
    assertNear(click, 40, 110, p.slack, `scale ${scale.toFixed(2)}`);
  }
});

test('a malformed message shows a dismissable error and the page keeps working', TEST, async (t) => {
  const {page, sent, troubles} = await openBench(t);
  const alerts = page.getByRole('alert');
  const bad = ['{"type": "set", "name": ', '{"type": "set", "name": "airspeeed", "value": 1}'];
  for (const [i, text] of bad.entries()) {
    await page.evaluate((m) => window.bench.socket.send(m), text);
    await page.waitForFunction((n) => document.querySelectorAll('#alerts .alert').length === n, i + 1);
  }
  assert.equal(await alerts.isVisible(), true);
  assert.match(await alerts.locator('.alert').first().innerText(), /airspeeed/);

  // Still connected, still ticking, and still obeying.
  const tick = await page.evaluate(() => window.bench.state.tick);
  await page.waitForFunction((t0) => window.bench.state.tick > t0 + 3, tick);
  assert.equal(await page.locator('#conn').getAttribute('data-state'), 'connected');
  await page.getByLabel('airspeed', {exact: true}).fill('30');
  await sentMessage(sent, (m) => m.type === 'set' && m.name === 'airspeed' && m.value === 30, 'set after the errors');
  await page.waitForFunction(() => Number(document.querySelector('#inputs li[data-name="airspeed"] output').textContent) === 30);
  await inputRow(page, 'airspeed').getByRole('button', {name: 'Release airspeed'}).click();

  for (let i = 0; i < bad.length; i++) await alerts.getByRole('button', {name: 'Dismiss'}).first().click();
  await alerts.waitFor({state: 'hidden'});
  assert.deepEqual(troubles, []);
});

test('the keyboard reaches every control, each with a name, and works them', TEST, async (t) => {
  const {page, sent} = await openBench(t);
  const seen = [];
  await page.locator('body').focus();
  for (let i = 0; i < 250; i++) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const name = el.getAttribute('aria-label') || [...(el.labels ?? [])].map((l) => l.textContent.trim()).join(' ') || el.textContent.trim();
      return {key: el.id || `${el.className}:${el.dataset.gauge ?? ''}:${el.dataset.area ?? ''}:${name}`, tag: el.tagName, name};
    });
    if (f && seen.some((s) => s.key === f.key)) break;
    if (f) seen.push(f);
  }
  const names = seen.map((s) => s.name);
  for (const s of seen) assert.ok(s.name, `${s.tag} ${s.key} has no name`);
  const inputs = await page.evaluate(() => window.bench.hello.inputs.map((i) => i.name));
  for (const want of ['Panel', 'Scenario', 'Speed', 'Clear', ...inputs, ...inputs.map((n) => `Release ${n}`)]) {
    assert.ok(names.includes(want), `Tab never reaches "${want}"; reached ${JSON.stringify(names)}`);
  }
  assert.ok(names.some((n) => n.startsWith('MasterButton: master')), 'Tab reaches the MasterButton area');

  // Arrow keys move a slider; Enter on an area clicks its middle.
  const slider = page.getByLabel('airspeed', {exact: true});
  await slider.focus();
  const before = Number(await slider.inputValue());
  await page.keyboard.press(before > 0 ? 'ArrowLeft' : 'ArrowRight');
  await sentMessage(sent, (m) => m.type === 'set' && m.name === 'airspeed' && m.value !== before, 'set from the keyboard');
  await inputRow(page, 'airspeed').getByRole('button', {name: 'Release airspeed'}).press('Enter');
  await sentMessage(sent, (m) => m.type === 'release' && m.name === 'airspeed', 'release from the keyboard');

  await page.locator('.area[data-gauge="MasterButton"]').first().focus();
  await page.keyboard.press('Enter');
  const {own} = await areaCentre(page, 'MasterButton', 0);
  const click = await sentMessage(sent, (m) => m.type === 'click', 'click from the keyboard');
  assert.deepEqual(click, {type: 'click', gauge: 'MasterButton', x: own.x, y: own.y});
});

test('the scenario player loads, plays, pauses, steps, changes speed and seeks', TEST, async (t) => {
  const {page, sent} = await openBench(t);
  const first = await page.evaluate(() => window.bench.hello.scenarios[0]);
  assert.ok(first, 'the server offers a scenario');
  const status = page.locator('#scenario-status');
  const expectStatus = (s) => status.filter({hasText: new RegExp(`^${s}$`)}).waitFor();

  await page.selectOption('#scenario-pick', first.name);
  await sentMessage(sent, (m) => m.type === 'scenario' && m.action === 'load' && m.name === first.name, 'load');
  await expectStatus('paused');
  await page.getByRole('button', {name: 'Play'}).click();
  await expectStatus('playing');
  // Play handed the keyboard on to Pause.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'scenario-pause');
  await page.selectOption('#scenario-speed', '2');
  await sentMessage(sent, (m) => m.type === 'scenario' && m.action === 'speed' && m.value === 2, 'speed');
  await page.getByRole('button', {name: 'Pause'}).click();
  await expectStatus('paused');

  await page.getByRole('button', {name: 'Step'}).click();
  await sentMessage(sent, (m) => m.type === 'scenario' && m.action === 'step', 'step');
  await page.locator('#scenario-caption').filter({hasText: /\S/}).waitFor();

  const to = Math.round(first.duration * 0.4 * 10) / 10;
  await page.getByLabel('Timeline').fill(String(to));
  await sentMessage(sent, (m) => m.type === 'scenario' && m.action === 'seek' && Math.abs(m.t - to) < 0.05, 'seek');
  const shown = `${Math.floor(to / 60)}:${(to % 60).toFixed(2).padStart(5, '0')}`;
  await page.locator('#scenario-time').filter({hasText: new RegExp(`^${shown} /`)}).waitFor();

  await page.getByRole('button', {name: 'Stop'}).click();
  await expectStatus('stopped');
  await page.selectOption('#scenario-speed', '1');
});

test('the page reconnects when its socket closes, and says so', TEST, async (t) => {
  const {page} = await openBench(t);
  const conn = page.locator('#conn');
  await page.evaluate(() => { window.firstSocket = window.bench.socket; window.bench.socket.close(); });
  await page.waitForFunction(() => document.getElementById('conn').dataset.state !== 'connected');
  assert.match(await conn.innerText(), /disconnected|connecting/);
  await page.waitForFunction(() => document.getElementById('conn').dataset.state === 'connected' && window.bench.socket !== window.firstSocket);
  const tick = await page.evaluate(() => window.bench.state.tick);
  await page.waitForFunction((t0) => window.bench.state.tick > t0, tick);
  assert.equal(await page.locator('#alerts').isVisible(), false);
});

test('another site cannot show the bench in a frame of its own', TEST, async (t) => {
  // A page of another origin (another port) with the bench in an iframe.
  const framer = http.createServer((req, res) => {
    res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    res.end(`<!doctype html><title>elsewhere</title><iframe src="${server.url}" width="900" height="600"></iframe>`);
  });
  await new Promise((resolve) => framer.listen(0, '127.0.0.1', resolve));
  t.after(() => framer.close());
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws.url()));
  const refusals = [];
  page.on('console', (m) => refusals.push(m.text()));
  await page.goto(`http://127.0.0.1:${framer.address().port}/`);
  const frame = page.frames().find((f) => f !== page.mainFrame());
  assert.ok(frame, 'the iframe has no frame');
  // The browser puts its own error page in the frame: none of the bench's
  // scripts ran, so it never opened the socket.
  await page.waitForTimeout(1000);
  assert.notEqual(frame.url(), server.url);
  assert.equal(await page.locator('iframe').contentFrame().locator('#panel').count(), 0);
  assert.deepEqual(sockets, []);
  assert.ok(refusals.some((m) => /frame-ancestors|X-Frame-Options/.test(m)), `no refusal was reported: ${refusals.join(' | ')}`);
});

test('a screenshot of the page at work', TEST, async (t) => {
  const {page} = await openBench(t, {width: 1500, height: 1050});
  const {own} = await areaCentre(page, 'MasterButton', 0);
  const p = await screenPoint(page, 'MasterButton', own.x, own.y);
  await page.mouse.click(p.x, p.y);
  await page.getByLabel('airspeed', {exact: true}).fill('55');
  const first = await page.evaluate(() => window.bench.hello.scenarios[0]?.name);
  if (first) {
    await page.selectOption('#scenario-pick', first);
    await page.getByRole('button', {name: 'Step'}).click();
  }
  await page.waitForTimeout(1500); // some trend to show
  await page.mouse.move(p.x, p.y);
  await page.locator('#tooltip').waitFor({state: 'visible'});
  const file = process.env.SCREENSHOT || path.join(webDir, 'tests', 'out', 'bench.png');
  mkdirSync(path.dirname(file), {recursive: true});
  await page.screenshot({path: file, fullPage: true});
  await inputRow(page, 'airspeed').getByRole('button', {name: 'Release airspeed'}).click();
  if (first) await page.getByRole('button', {name: 'Stop'}).click();
});

// Last: it ends the bench.
test('when the bench ends, the page says so', TEST, async (t) => {
  const {page} = await openBench(t);
  await server.stop();
  await page.locator('#conn').filter({hasText: /^the bench has ended/}).waitFor();
  assert.notEqual(await page.locator('#conn').getAttribute('data-state'), 'connected');
});
