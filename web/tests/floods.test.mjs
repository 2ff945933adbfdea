// The bench under hostile and heavy clients: while one client floods the
// server, a second page beside it keeps its rate. Each case prints its
// figures; the rate floor asserted is far above what a starved page gets
// (well under 10 Hz), so that a client that can starve the others fails.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import WebSocket from 'ws';
import {startServer} from './bench_server.mjs';

const FLOOD_MS = 3000;
const RATE_FLOOR_HZ = 12;
const TEST = {timeout: 60_000};
let server;
let socketUrl;

before(async () => {
  server = await startServer();
  socketUrl = new URL('ws', server.url).href.replace(/^http/, 'ws');
});

after(async () => {
  await server?.stop();
});

function within(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms); }),
  ]);
}

// A client on the bench socket that keeps every text message it gets.
async function connect() {
  const ws = new WebSocket(socketUrl, {origin: server.url.replace(/\/$/, '')});
  const messages = [];
  const waiters = [];
  ws.on('message', (data, binary) => {
    if (binary) return;
    const m = JSON.parse(data.toString());
    messages.push({at: performance.now(), m});
    for (const w of [...waiters]) if (w.test(m)) waiters.splice(waiters.indexOf(w), 1), w.resolve(m);
  });
  await within(new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); }), 10_000, 'open');
  const next = (test) => within(new Promise((resolve) => waiters.push({test, resolve})), 10_000, 'a message');
  await next((m) => m.type === 'state');
  const close = () => ws.close();
  // A flooder goes away at once, its backlog with it, so that one case's
  // flood does not run into the next.
  const drop = () => ws.terminate();
  return {ws, messages, next, close, drop};
}

// The observer's state messages a second over the window [from, to).
function rate(observer, from, to) {
  const n = observer.messages.filter((e) => e.m.type === 'state' && e.at >= from && e.at < to).length;
  return n / ((to - from) / 1000);
}

// Sends `make()` as fast as the socket takes it for FLOOD_MS.
async function flood(ws, make) {
  const end = performance.now() + FLOOD_MS;
  let sent = 0;
  while (performance.now() < end && ws.readyState === WebSocket.OPEN) {
    while (ws.bufferedAmount < (1 << 20) && performance.now() < end) ws.send(make(sent++));
    await new Promise((r) => setTimeout(r, 1));
  }
  return sent;
}

// The other page's rate over the attack and the second after it: a server
// that falls behind and catches up later starves its pages all the same.
async function measure(name, attack) {
  const observer = await connect();
  const from = performance.now();
  const detail = await attack();
  await new Promise((r) => setTimeout(r, 1000));
  const to = performance.now();
  const hz = rate(observer, from, to);
  console.log(`${name}: the other page at ${hz.toFixed(1)} Hz (goal 17)${detail ? `, ${detail}` : ''}`);
  observer.close();
  assert.ok(hz >= RATE_FLOOR_HZ, `${name}: the other page got ${hz.toFixed(1)} Hz`);
}

test('a message nested past the limit gets an error and the server goes on', TEST, async () => {
  const client = await connect();
  const deep = '{"type":"release","name":"rpm","deep":' + '['.repeat(18600) + ']'.repeat(18600) + '}';
  client.ws.send(deep);
  const error = await client.next((m) => m.type === 'error');
  assert.match(error.message, /nests deeper than 8 levels/);
  client.ws.send(JSON.stringify({type: 'set', name: 'rpm', value: 1234}));
  const state = await client.next((m) => m.type === 'state' && m.values.rpm === 1234);
  assert.equal(state.values.rpm, 1234);
  client.close();
});

test('a flood of seeks leaves the other pages their rate', TEST, async () => {
  const flooder = await connect();
  flooder.ws.send(JSON.stringify({type: 'scenario', action: 'load', name: 'takeoff-climb'}));
  await flooder.next((m) => m.type === 'scenario' && m.name === 'takeoff-climb');
  await measure('seek flood', async () => {
    const n = await flood(flooder.ws, (k) => JSON.stringify({type: 'scenario', action: 'seek', t: (k * 7.3) % 60}));
    return `${Math.round(n / (FLOOD_MS / 1000))} seeks/s sent`;
  });
  flooder.drop();
});

test('a flood of clicks leaves the other pages their rate', TEST, async () => {
  const flooder = await connect();
  await measure('click flood', async () => {
    const n = await flood(flooder.ws, () => JSON.stringify({type: 'click', gauge: 'MasterButton', x: 75, y: 75}));
    return `${Math.round(n / (FLOOD_MS / 1000))} clicks/s sent`;
  });
  flooder.drop();
});

test('a flood of large invalid messages during a scenario leaves the other pages their rate', TEST, async () => {
  const flooder = await connect();
  flooder.ws.send(JSON.stringify({type: 'scenario', action: 'load', name: 'takeoff-climb'}));
  flooder.ws.send(JSON.stringify({type: 'scenario', action: 'play'}));
  const junk = '{"type": "set", "name": "' + 'x'.repeat(60 * 1024) + '"';
  await measure('invalid 60 KB flood', async () => {
    const n = await flood(flooder.ws, () => junk);
    return `${Math.round(n / (FLOOD_MS / 1000))} messages/s sent`;
  });
  flooder.drop();
});

test('back-to-back new pages leave the other pages their rate', TEST, async () => {
  await measure('200 connects', async () => {
    let greeted = 0;
    for (let i = 0; i < 200; i++) {
      const ws = new WebSocket(socketUrl, {origin: server.url.replace(/\/$/, '')});
      await within(new Promise((resolve) => { ws.once('open', resolve); ws.once('error', resolve); }), 10_000, 'open');
      greeted++;
      ws.terminate();
    }
    return `${greeted} pages opened and dropped`;
  });
});
