// The Linux launcher (host/tool/panelhost.sh) with panelhost.exe beside it,
// under Wine: every way of ending a bench ends it cleanly, a command with no
// clean way to end stops and says so, and no command keeps its caller
// waiting on Wine's session after its own end.
//
// PANELHOST_EXE names the built panelhost.exe, BENCH_MODULES the modules'
// folder, HANGING_SOUND a GaugeSound double's whose TerminateSounds never
// returns, and LAUNCHER_WORK a folder of the build's for the launcher's copy
// and a Wine prefix of the timing test's own; WINEPREFIX is the build's.
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import {copyFileSync, chmodSync, mkdirSync, openSync, closeSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import net from 'node:net';
import {createRequire} from 'node:module';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {test} from 'node:test';

const topDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const WebSocket = createRequire(path.join(topDir, 'web', 'package.json'))('ws');

const exe = process.env.PANELHOST_EXE;
const modules = process.env.BENCH_MODULES;
const work = process.env.LAUNCHER_WORK;
if (!exe || !modules || !work) throw new Error('PANELHOST_EXE, BENCH_MODULES and LAUNCHER_WORK must be set (CTest sets them)');

const START_MS = 90_000; // the first bench of a run may wait for Wine's session
const END_MS = 30_000;

// The launcher and the executable side by side, as in dist/.
const dist = path.join(work, 'dist');
mkdirSync(dist, {recursive: true});
const launcher = path.join(dist, 'panelhost');
copyFileSync(path.join(topDir, 'host', 'tool', 'panelhost.sh'), launcher);
chmodSync(launcher, 0o755);
copyFileSync(exe, path.join(dist, 'panelhost.exe'));

// What a terminal shows, without Wine's console drawing: cursor moves to the
// right read as spaces, other control sequences and carriage returns go.
const plain = (text) => text.replace(/\x1b\[\d*C/g, ' ').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '').replace(/\r/g, '');

function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// A process with its output collected; `ended` gives its exit code.
function run(command, args, {env = process.env, terminal = false} = {}) {
  const child = terminal
    // `exec`: the shell that script starts (/bin/sh where SHELL is unset, as
    // under CI) would otherwise stay between and die of the terminal's Ctrl-C.
    ? spawn('script', ['-q', '-e', '-c', 'exec ' + [command, ...args].map((a) => `'${a}'`).join(' '), '/dev/null'], {env, detached: true})
    : spawn(command, args, {env, detached: true, stdio: ['ignore', 'pipe', 'pipe']});
  const p = {child, out: '', err: ''};
  child.stdout.on('data', (d) => { p.out += d; });
  child.stderr.on('data', (d) => { p.err += d; });
  p.ended = new Promise((resolve) => child.on('close', (code, signal) => resolve(code ?? signal)));
  p.text = () => plain(p.out + p.err);
  p.kill = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } };
  return p;
}

async function waitFor(p, pattern, what) {
  return within(START_MS, what, new Promise((resolve, reject) => {
    const look = () => {
      const m = pattern.exec(p.text());
      if (m) return resolve(m);
      if (p.child.exitCode !== null) return reject(new Error(`${what}: ended first\n${p.text()}`));
      setTimeout(look, 50);
    };
    look();
  }));
}

// A page's socket, once greeted; `closed` gives the close frame's code and reason.
async function pageSocket(url) {
  const ws = new WebSocket(new URL('ws', url.replace('http:', 'ws:')));
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({code, reason: reason.toString()})));
  await within(END_MS, 'the hello', new Promise((resolve, reject) => {
    ws.once('message', resolve);
    ws.once('error', reject);
  }));
  return {closed};
}

const ends = [
  {how: 'Ctrl-C in a terminal', terminal: true, end: (p) => p.child.stdin.write('\x03')},
  {how: 'SIGINT to the launcher', end: (p) => p.child.kill('SIGINT')},
  {how: 'SIGINT to its process group', end: (p) => process.kill(-p.child.pid, 'SIGINT')},
  {how: 'SIGTERM to the launcher', end: (p) => p.child.kill('SIGTERM')},
  {how: 'SIGTERM to its process group', end: (p) => process.kill(-p.child.pid, 'SIGTERM')},
  {how: 'SIGHUP to the launcher', end: (p) => p.child.kill('SIGHUP')},
  {how: 'POST /quit', end: (p, url) => fetch(new URL('quit', url), {method: 'POST'})},
];

for (const {how, terminal, end} of ends) {
  test(`${how} ends the bench cleanly`, {timeout: START_MS + 2 * END_MS}, async (t) => {
    const p = run(launcher, ['serve', modules, '--port', '0'], {terminal});
    t.after(p.kill);
    const [, url] = await waitFor(p, /listening on (http:\/\/127\.0\.0\.1:\d+\/)/, 'the listening line');
    const page = await pageSocket(url);
    await end(p, url);
    const code = await within(END_MS, 'the end', p.ended);
    const text = p.text();
    assert.equal(code, 0, text);
    // Printed once the panel thread has ended and every module's deinit has run.
    assert.match(text, /panel thread: \d+ ticks/, text);
    assert.match(text, /the bench has ended/, text);
    assert.deepEqual(await within(END_MS, 'the close frame', page.closed), {code: 1001, reason: 'the bench has ended'});
  });
}

test('a command with no clean way to end stops on a signal, says so and fails', {timeout: START_MS + END_MS}, async (t) => {
  const p = run(launcher, ['bench', modules]);
  t.after(p.kill);
  await waitFor(p, /\(1 of \d+\)/, 'the first module timed');
  p.child.kill('SIGTERM');
  const code = await within(END_MS, 'the end', p.ended);
  assert.equal(code, 130, p.text());
  assert.match(p.err, /panelhost bench: interrupted/);
});

test('an ending stuck in module code is cut off, naming the call, and fails', {timeout: START_MS + END_MS}, async (t) => {
  // A sound library whose TerminateSounds never returns: each gauge's kill
  // calls it, on the panel thread, while the bench ends.
  const p = run(launcher, ['serve', modules, '--port', '0', '--sound', process.env.HANGING_SOUND]);
  t.after(p.kill);
  await waitFor(p, /listening on http/, 'the listening line');
  p.child.kill('SIGTERM');
  const code = await within(END_MS, 'the end', p.ended);
  assert.equal(code, 2, p.text());
  assert.match(p.err, /\.gau: gauge header: did not end within 10 s of the request to end, in the gauge service callback \(service id 12\)/);
  assert.doesNotMatch(p.out, /the bench has ended/);
});

// --- Killed outright ---

// The panelhost.exe processes of a process group that are still running (a
// zombie has ended: it only waits for its parent to take its exit code).
function runningTools(group) {
  const running = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(pgrp) !== group || state === 'Z' || state === 'X') continue;
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('panelhost.exe')) running.push(pid);
    } catch { /* gone meanwhile */ }
  }
  return running;
}

const refused = (port) => new Promise((resolve) => {
  const socket = net.connect(port, '127.0.0.1');
  socket.once('connect', () => { socket.destroy(); resolve(false); });
  socket.once('error', () => resolve(true));
});

test('a launcher killed outright leaves no bench running and frees its port', {timeout: START_MS + END_MS}, async (t) => {
  const p = run(launcher, ['serve', modules, '--port', '0']);
  t.after(p.kill);
  const [, url, port] = await waitFor(p, /listening on (http:\/\/127\.0\.0\.1:(\d+)\/)/, 'the listening line');
  await pageSocket(url);
  assert.ok(runningTools(p.child.pid).length > 0, 'no panelhost.exe found in the launcher\'s process group');
  // SIGKILL to the launcher alone: nothing of it can pass the end on.
  const killed = Date.now();
  p.child.kill('SIGKILL');
  let left = [], open = true;
  while (Date.now() - killed < 2000) {
    left = runningTools(p.child.pid);
    open = !(await refused(Number(port)));
    if (!left.length && !open) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  console.log(`the bench ended ${Date.now() - killed} ms after its launcher was killed`);
  assert.deepEqual(left, [], 'still running 2 s after the launcher was killed');
  assert.equal(open, false, `port ${port} still taken 2 s after the launcher was killed`);
});

// --- No waiting on Wine's session ---

// Wine's session of a prefix of its own, so that it can be ended between
// runs; the seconds each run took, to its output's end.
const ownPrefix = {...process.env, WINEPREFIX: path.join(work, 'prefix')};
const endSession = () => {
  for (const args of [['-k'], ['-w']]) spawnSync('wineserver', args, {env: ownPrefix, stdio: 'ignore', timeout: END_MS});
};

async function timed(toPipe, bound = END_MS) {
  const started = process.hrtime.bigint();
  if (toPipe) {
    const p = run(launcher, ['help'], {env: ownPrefix});
    assert.equal(await within(bound, 'help to a pipe', p.ended), 0, p.text());
    assert.match(p.out, /panelhost/);
  } else {
    const file = openSync(path.join(work, 'help.txt'), 'w');
    const child = spawn(launcher, ['help'], {env: ownPrefix, stdio: ['ignore', file, file]});
    const code = await within(END_MS, 'help to a file', new Promise((resolve) => child.on('exit', resolve)));
    closeSync(file);
    assert.equal(code, 0);
  }
  return Number(process.hrtime.bigint() - started) / 1e9;
}

test('a command ends for a pipe as soon as for a file, first in a session or not', {timeout: START_MS + 12 * END_MS}, async () => {
  // The prefix exists from the first run of this test on.
  const first = await timed(true, START_MS);
  console.log(`first run (a session to start, perhaps a prefix to create): ${first.toFixed(2)} s`);
  // The best of three runs each, file and pipe in turn: a session's start
  // varies by a second or more on a busy machine.
  const best = (runs) => Math.min(...runs);
  const figures = [];
  for (const session of ['none running', 'running']) {
    const file = [], pipe = [];
    for (let i = 0; i < 3; i++) {
      if (session === 'none running') endSession();
      file.push(await timed(false));
      if (session === 'none running') endSession();
      pipe.push(await timed(true));
    }
    figures.push({session, file: best(file), pipe: best(pipe)});
    const shown = (runs) => runs.map((s) => s.toFixed(2)).join(', ');
    console.log(`session ${session}: to a file ${shown(file)} s, to a pipe ${shown(pipe)} s; ` +
      `best ${best(file).toFixed(2)} and ${best(pipe).toFixed(2)} s (ratio ${(best(pipe) / best(file)).toFixed(2)})`);
  }
  endSession();
  // Wine's session lingers seconds after the last command: a pipe held open
  // by it would take that much longer than the file.
  for (const {session, file, pipe} of figures) assert.ok(pipe <= file + 1, `session ${session}: pipe ${pipe} s, file ${file} s`);
});

// Absolute paths, with spaces, go through Wine and come back in every message
// as typed: the file itself, a bitmap beside it, a module in a directory named.
test('messages name files by the absolute paths typed, never as Z:\\', {timeout: START_MS + END_MS}, async () => {
  const aircraft = path.join(work, 'My Aircraft', 'panel');
  mkdirSync(aircraft, {recursive: true});
  const cfg = path.join(aircraft, 'panel.cfg');
  writeFileSync(cfg, '[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=300,200\r\nfile=B767upper.bmp\r\n' +
    'gauge00=Light\\PitotDial!PitotDial, 250, 10, 100, 100\r\n');
  const lint = run(launcher, ['lint', '--cfg', cfg, '--modules', modules]);
  assert.equal(await within(START_MS, 'lint', lint.ended), 0, lint.text());
  assert.ok(lint.out.includes(`${cfg}:5: warning: file=B767upper.bmp: no such bitmap (${aircraft}/B767upper.bmp)`), lint.text());
  const pictures = path.join(work, 'My Pictures');
  const panel = run(launcher, ['panel', modules, '--cfg', cfg, '--window', 'all', '-o', pictures]);
  assert.equal(await within(END_MS, 'panel', panel.ended), 0, panel.text());
  assert.ok(panel.text().includes(`there is no ${modules}/Light/PitotDial.gau; the module is taken from ${modules}/PitotDial.gau`), panel.text());
  assert.ok(panel.text().includes(`written to ${pictures}/window00-main.png`), panel.text());
  for (const p of [lint, panel]) assert.ok(!/Z:/.test(p.text()), p.text());
});
