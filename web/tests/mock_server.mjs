// A stand-in for `panelhost serve` while the real one is being built: serves
// the page's files under their served names, and speaks the bench protocol
// with a small made-up aircraft, the panel's real layout and its picture.
//
//   node web/tests/mock_server.mjs [--port N]     (N = 0: any free port)
//
// Prints "listening on http://127.0.0.1:PORT/" once it is ready. Binds
// 127.0.0.1 only.

import {readFileSync} from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {WebSocketServer} from 'ws';
import {buildFrame} from '../frame.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, '..');
const panelPng = readFileSync(path.resolve(webDir, '..', 'docs', 'panel.png'));
const RATE = 18;
const MAX_MESSAGE = 64 * 1024;

// Served name -> file, from files.txt: the same list the real server embeds.
const files = new Map();
for (const line of readFileSync(path.join(webDir, 'files.txt'), 'utf8').split('\n')) {
  const [served, rel] = line.trim().split(/\s+/);
  if (served && rel) files.set(served, path.join(webDir, rel));
}
const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8'};

const area = (box, cursor, cursor_id, id, name) => ({box, cursor, cursor_id, event: {id, name}});
const gauge = (name, x, y, w, h, own, tooltip, areas = []) => ({name, x, y, w, h, own, tooltip, areas});

const hello = {
  type: 'hello',
  version: 1,
  rate: RATE,
  panel: {width: 1060, height: 610, background: [64, 68, 74]},
  gauges: [
    gauge('PitotDial', 40, 48, 226, 226, [151, 151], ''),
    gauge('ClimbDial', 286, 48, 226, 226, [139, 139], ''),
    gauge('RevDial', 548, 48, 226, 226, [512, 512], ''),
    gauge('TankDial', 794, 48, 226, 226, [512, 512], ''),
    gauge('CrankButton', 84, 364, 100, 100, [60, 60], '', [area([2, 2, 57, 58], 'up arrow', 1, 65931, 'start')]),
    gauge('CrankLamp', 110, 486, 48, 48, [60, 60], ''),
    gauge('MasterButton', 250, 364, 100, 100, [150, 150], 'Master/battery/magnetos ON',
      [area([2, 2, 151, 150], 'hand', 5, 66241, 'master')]),
    gauge('MasterLamp', 276, 486, 48, 48, [60, 60], ''),
    gauge('CutoffLever', 430, 334, 230, 230, [256, 256], '', [
      area([70, 8, 98, 137], 'up arrow', 1, 65774, 'fuel-on'),
      area([70, 148, 98, 117], 'down arrow', 2, 65778, 'fuel-off'),
    ]),
    gauge('LampBank', 740, 322, 250, 250, [900, 900], 'Push For Strobe Light', [
      area([573, 61, 173, 161], 'up arrow', 1, 65751, 'landing-lights'),
      area([581, 259, 161, 157], 'up arrow', 1, 66379, 'nav-lights'),
      area([577, 465, 167, 166], 'up arrow', 1, 65560, 'strobe-lights'),
      area([574, 670, 176, 171], 'up arrow', 1, 66239, 'beacon-light'),
    ]),
  ],
  // A gauge of someone else's the panel lists, shown as a box.
  placeholders: [{label: 'Foreign!Clock', x: 668, y: 392, w: 64, h: 64}],
  inputs: [
    {name: 'airspeed', token: 61, unit: 'kt', min: 0, max: 82, kind: 'token'},
    {name: 'vertical-speed', token: 65, unit: 'ft/min', min: -1000, max: 1000, kind: 'token'},
    {name: 'rpm', token: 390, unit: 'rpm', min: 0, max: 5000, kind: 'token'},
    {name: 'fuel-quantity', token: 305, unit: 'gal', min: 0, max: 2, kind: 'token'},
    {name: 'starter', token: 563, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'battery-master', token: 364, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'fuel-lever', token: 560, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'landing-lights', token: 14, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'nav-lights', token: 619, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'strobe-lights', token: 11, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'beacon-light', token: 368, unit: '', min: 0, max: 1, kind: 'token'},
    {name: 'throttle', unit: '%', min: 0, max: 100, kind: 'input'},
  ],
  scenarios: [
    {name: 'engine-start', title: 'Engine start', duration: 40.0},
    {name: 'lights-check', title: 'Lights check', duration: 16.0},
  ],
};
const inputByName = new Map(hello.inputs.map((i) => [i.name, i]));
const inputByToken = new Map(hello.inputs.filter((i) => i.token != null).map((i) => [String(i.token), i]));

// Scenario steps: at time t, a caption and what it does to the aircraft.
const SCENARIOS = {
  'engine-start': [
    {t: 0, caption: 'Cold and dark'},
    {t: 3, caption: 'Battery master on', act: (a) => { a.model['battery-master'] = 1; }},
    {t: 8, caption: 'Fuel lever on', act: (a) => { a.model['fuel-lever'] = 1; }},
    {t: 12, caption: 'Throttle cracked open', act: (a) => { a.model.throttle = 15; }},
    {t: 16, caption: 'Crank the engine', act: (a) => a.crank()},
    {t: 24, caption: 'Throttle up', act: (a) => { a.model.throttle = 70; }},
    {t: 36, caption: 'Climbing away', act: () => {}},
  ],
  'lights-check': [
    {t: 0, caption: 'All lights off'},
    {t: 2, caption: 'Landing lights', act: (a) => { a.model['landing-lights'] = 1; }},
    {t: 5, caption: 'Navigation lights', act: (a) => { a.model['nav-lights'] = 1; }},
    {t: 8, caption: 'Strobe lights', act: (a) => { a.model['strobe-lights'] = 1; }},
    {t: 11, caption: 'Beacon light', act: (a) => { a.model['beacon-light'] = 1; }},
  ],
};

// The made-up aircraft: a battery, a fuel lever, a starter and an engine that
// runs once cranked with both on; the rest follows the throttle.
class Aircraft {
  constructor() {
    this.pinned = new Map();
    this.reset();
  }

  // Back to cold and dark; what the user pinned stays pinned.
  reset() {
    this.model = Object.fromEntries(hello.inputs.map((i) => [i.name, 0]));
    this.model['fuel-quantity'] = 1.6;
    this.running = false;
    this.crankLeft = 0;
  }

  value(name) { return this.pinned.has(name) ? this.pinned.get(name) : this.model[name]; }

  crank() { this.crankLeft = 2; }

  step(dt) {
    const m = this.model;
    m.starter = this.crankLeft > 0 ? 1 : 0;
    if (this.crankLeft > 0) {
      this.crankLeft -= dt;
      if (this.crankLeft <= 0 && this.value('battery-master') && this.value('fuel-lever')) this.running = true;
    }
    if (!this.value('fuel-lever') || this.value('fuel-quantity') <= 0) this.running = false;
    const throttle = this.value('throttle');
    const rpmTarget = this.running ? 700 + throttle * 20 : m.starter ? 300 : 0;
    m.rpm += (rpmTarget - m.rpm) * Math.min(1, dt * 1.5);
    const speedTarget = this.running ? Math.max(0, throttle - 20) * 1.1 : 0;
    m.airspeed += (speedTarget - m.airspeed) * Math.min(1, dt * 0.3);
    // Climbs once flying speed is reached.
    m['vertical-speed'] = Math.max(-1000, Math.min(1000, Math.max(0, this.value('airspeed') - 45) * 40));
    if (this.running) m['fuel-quantity'] = Math.max(0, m['fuel-quantity'] - dt * (0.002 + throttle * 0.00005));
  }

  event(name) {
    const m = this.model;
    const toggle = (k) => { m[k] = m[k] ? 0 : 1; };
    ({
      start: () => this.crank(),
      master: () => toggle('battery-master'),
      'fuel-on': () => { m['fuel-lever'] = 1; },
      'fuel-off': () => { m['fuel-lever'] = 0; },
      'landing-lights': () => toggle('landing-lights'),
      'nav-lights': () => toggle('nav-lights'),
      'strobe-lights': () => toggle('strobe-lights'),
      'beacon-light': () => toggle('beacon-light'),
    })[name]?.();
  }
}

const aircraft = new Aircraft();
const clients = new Set();
let tick = 0;
const player = {name: null, state: 'stopped', t: 0, speed: 1, caption: '', next: 0};

const now = () => tick / RATE;
const broadcast = (msg) => { const s = JSON.stringify(msg); for (const ws of clients) ws.send(s); };
const scenarioMessage = () => {
  const duration = hello.scenarios.find((s) => s.name === player.name)?.duration ?? 0;
  return {type: 'scenario', name: player.name, state: player.state, t: round(player.t), duration, speed: player.speed, caption: player.caption};
};
const round = (v) => Math.round(v * 1000) / 1000;

// Runs the player's steps up to its time; returns whether a caption changed.
function runSteps() {
  const steps = SCENARIOS[player.name] ?? [];
  let changed = false;
  while (player.next < steps.length && steps[player.next].t <= player.t + 1e-9) {
    const s = steps[player.next++];
    s.act?.(aircraft);
    player.caption = s.caption;
    changed = true;
  }
  return changed;
}

// Replays the scenario from the start to time t: the aircraft is reset and
// stepped through it, as a seek does.
function seek(t) {
  const duration = hello.scenarios.find((s) => s.name === player.name)?.duration ?? 0;
  const target = Math.max(0, Math.min(duration, t));
  aircraft.reset();
  player.t = 0;
  player.next = 0;
  player.caption = '';
  runSteps();
  const dt = 1 / RATE;
  while (player.t + dt <= target) {
    player.t += dt;
    runSteps();
    aircraft.step(dt);
  }
  player.t = target;
  runSteps();
}

setInterval(() => {
  tick++;
  const dt = 1 / RATE;
  if (player.state === 'playing') {
    const duration = hello.scenarios.find((s) => s.name === player.name)?.duration ?? 0;
    player.t = Math.min(duration, player.t + dt * player.speed);
    let changed = runSteps();
    if (player.t >= duration) { player.state = 'paused'; changed = true; }
    if (changed) broadcast(scenarioMessage());
  }
  aircraft.step(dt);
  const values = {};
  for (const i of hello.inputs) values[i.name] = round(aircraft.value(i.name));
  broadcast({type: 'state', tick, t: round(now()), values, pinned: [...aircraft.pinned.keys()]});
}, 1000 / RATE);

class RequestError extends Error {}

function parseValue(input, raw) {
  let v = raw;
  if (typeof raw === 'string') {
    const m = /^\s*(-?\d+(?:\.\d+)?)\s*([a-z/%]*)\s*$/i.exec(raw);
    if (!m) throw new RequestError(`value ${JSON.stringify(raw)} is not a number`);
    v = Number(m[1]);
    const unit = m[2].toLowerCase();
    if (unit && !['fpm', 'ft/min'].includes(unit) && unit !== String(input.unit).toLowerCase()) {
      throw new RequestError(`unknown unit "${m[2]}" for ${input.name}`);
    }
  }
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new RequestError(`value for ${input.name} is not a finite number`);
  return v;
}

function handle(ws, msg) {
  const find = (name) => {
    const input = inputByName.get(String(name)) ?? inputByToken.get(String(name));
    if (!input) throw new RequestError(`unknown input ${JSON.stringify(name)}`);
    return input;
  };
  switch (msg.type) {
    case 'set': {
      const input = find(msg.name);
      aircraft.pinned.set(input.name, parseValue(input, msg.value));
      return;
    }
    case 'release':
      aircraft.pinned.delete(find(msg.name).name);
      return;
    case 'click': {
      const g = hello.gauges.find((x) => x.name === msg.gauge);
      if (!g) throw new RequestError(`unknown gauge ${JSON.stringify(msg.gauge)}`);
      if (!Number.isFinite(msg.x) || !Number.isFinite(msg.y)) throw new RequestError('click needs finite x and y');
      const hit = g.areas.find(({box: [x, y, w, h]}) => msg.x >= x && msg.x < x + w && msg.y >= y && msg.y < y + h);
      if (hit) {
        aircraft.event(hit.event.name);
        broadcast({type: 'event', id: hit.event.id, name: hit.event.name, gauge: g.name, t: round(now())});
      }
      return;
    }
    case 'scenario':
      return scenarioRequest(msg);
    default:
      throw new RequestError(`unknown message type ${JSON.stringify(msg.type)}`);
  }
}

function scenarioRequest(msg) {
  const needLoaded = () => { if (!player.name) throw new RequestError('no scenario loaded'); };
  switch (msg.action) {
    case 'load':
      if (!SCENARIOS[msg.name]) throw new RequestError(`unknown scenario ${JSON.stringify(msg.name)}`);
      Object.assign(player, {name: msg.name, state: 'paused'});
      seek(0);
      break;
    case 'play': needLoaded(); player.state = 'playing'; break;
    case 'pause': needLoaded(); player.state = 'paused'; break;
    case 'step': {
      needLoaded();
      const steps = SCENARIOS[player.name];
      if (player.next < steps.length) seek(steps[player.next].t);
      player.state = 'paused';
      break;
    }
    case 'stop':
      needLoaded();
      player.state = 'stopped';
      aircraft.reset();
      Object.assign(player, {t: 0, next: 0, caption: ''});
      break;
    case 'seek':
      needLoaded();
      if (!Number.isFinite(msg.t)) throw new RequestError('seek needs a finite time');
      seek(msg.t);
      break;
    case 'speed':
      if (!Number.isFinite(msg.value) || msg.value < 0.5 || msg.value > 8) throw new RequestError('speed must be between 0.5 and 8');
      player.speed = msg.value;
      break;
    default:
      throw new RequestError(`unknown scenario action ${JSON.stringify(msg.action)}`);
  }
  broadcast(scenarioMessage());
}

function portArg() {
  const i = process.argv.indexOf('--port');
  const port = i > 0 ? Number(process.argv[i + 1]) : 0;
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`bad --port ${process.argv[i + 1]}`);
    process.exit(2);
  }
  return port;
}

const server = http.createServer();
let origin = '';
const ownHost = (req) => {
  const {port} = server.address();
  const okHost = [`127.0.0.1:${port}`, `localhost:${port}`].includes(req.headers.host);
  const o = req.headers.origin;
  return okHost && (o === undefined || o === `http://${req.headers.host}`);
};

server.on('request', (req, res) => {
  // As the real server: no framing by other sites, its own sources only.
  const {port} = server.address();
  res.setHeader('X-Frame-Options', 'DENY');
  res.setHeader('X-Content-Type-Options', 'nosniff');
  res.setHeader('Content-Security-Policy',
    `default-src 'self'; connect-src 'self' ws://127.0.0.1:${port} ws://localhost:${port}; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'`);
  const url = new URL(req.url, origin);
  if (req.method === 'POST' && url.pathname === '/quit') {
    if (!ownHost(req)) return res.writeHead(403).end();
    res.writeHead(200, {'Content-Type': 'text/plain'}).end('bye\n');
    for (const ws of clients) ws.close(1001, 'the bench has ended');
    server.close();
    setTimeout(() => process.exit(0), 50);
    return;
  }
  const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
  const file = req.method === 'GET' ? files.get(name) : undefined;
  if (!file) return res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found\n');
  const body = readFileSync(file);
  res.writeHead(200, {'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream', 'Cache-Control': 'no-store'});
  res.end(body);
});

const wss = new WebSocketServer({noServer: true, maxPayload: 1024 * 1024});
server.on('upgrade', (req, socket, head) => {
  if (new URL(req.url, origin).pathname !== '/ws' || !ownHost(req)) {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    clients.add(ws);
    ws.on('close', () => clients.delete(ws));
    ws.send(JSON.stringify(hello));
    ws.send(JSON.stringify(scenarioMessage()));
    // The first frame holds the whole panel; this stand-in has it as one picture.
    ws.send(buildFrame(tick, [{x: 0, y: 0, w: 1060, h: 610, png: panelPng}]));
    ws.on('message', (data, isBinary) => {
      let request;
      try {
        if (isBinary) throw new RequestError('binary messages are not understood');
        if (data.length > MAX_MESSAGE) throw new RequestError(`message of ${data.length} bytes is over 64 KiB`);
        try {
          request = JSON.parse(data.toString('utf8'));
        } catch {
          throw new RequestError('malformed JSON');
        }
        if (typeof request !== 'object' || request === null || Array.isArray(request)) throw new RequestError('a message must be a JSON object');
        handle(ws, request);
      } catch (err) {
        if (!(err instanceof RequestError)) throw err;
        const reply = {type: 'error', message: err.message};
        if (typeof request?.type === 'string') reply.request = request.type;
        ws.send(JSON.stringify(reply));
      }
    });
  });
});

server.listen(portArg(), '127.0.0.1', () => {
  const {port} = server.address();
  origin = `http://127.0.0.1:${port}`;
  console.log(`listening on http://127.0.0.1:${port}/`);
});
