// Starts the bench server the browser tests talk to, and a browser.
//
// BENCH_SERVER is the server's command line (split at spaces, run without a
// shell, from the repository's top folder); it must print
// "listening on http://127.0.0.1:PORT/" when ready; CTest sets it. CHROMIUM
// names the browser; otherwise the system's headless shell is used, or its
// chromium where there is no shell.

import {spawn} from 'node:child_process';
import {existsSync} from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const webDir = path.resolve(here, '..');
export const topDir = path.resolve(webDir, '..');
const START_TIMEOUT_MS = Number(process.env.BENCH_START_TIMEOUT_MS) || 90_000;

// The server's command line, as CTest names it (panelhost.exe serve under
// Wine), and the tool's for another command of the same program and modules'
// directory: [..., "panelhost.exe", "panel", DIR].
export function benchCommand(name = 'serve') {
  if (!process.env.BENCH_SERVER) throw new Error('BENCH_SERVER names no server command: run the suite through ctest');
  const command = process.env.BENCH_SERVER.trim().split(/\s+/);
  if (name === 'serve') return command;
  const at = command.indexOf('serve');
  return [...command.slice(0, at), name, command[at + 1]];
}

// `extra` arguments go after the server's own (a panel.cfg, say); `modules`
// replaces its modules' directory (relative to the top folder).
export async function startServer(extra = [], {modules} = {}) {
  const command = [...benchCommand('serve'), ...extra];
  if (modules) command[command.indexOf('serve') + 1] = modules;
  const child = spawn(command[0], command.slice(1), {cwd: topDir, stdio: ['ignore', 'pipe', 'pipe'], detached: true});
  let stderr = '';
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const fail = (why) => {
      clearTimeout(timer);
      reject(new Error(`${why}: ${command.join(' ')}\n${out}${stderr}`));
    };
    const timer = setTimeout(() => { stop(child); fail(`no "listening on" line within ${START_TIMEOUT_MS} ms`); }, START_TIMEOUT_MS);
    child.on('error', (err) => fail(`cannot start the server (${err.message})`));
    child.on('exit', (code) => fail(`the server exited (${code}) before listening`));
    // Once listening, later output must not run this again: it would take
    // away the 'exit' listener that quit() waits on.
    const onData = (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        child.stdout.off('data', onData);
        resolve(m[1]);
      }
    };
    child.stdout.on('data', onData);
  });
  child.stdout.resume();
  return {url, child, stop: () => quit(url, child)};
}

// Asks the server to quit, as a user's script would; ends it if it will not.
async function quit(url, child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    await fetch(new URL('quit', url), {method: 'POST', signal: AbortSignal.timeout(5000)});
  } catch {
    // Ended below.
  }
  const timer = setTimeout(() => stop(child), 15_000);
  await exited;
  clearTimeout(timer);
}

function stop(child) {
  try {
    process.kill(-child.pid, 'SIGKILL'); // the server and anything it started
  } catch {
    child.kill('SIGKILL');
  }
}

// Chromium's headless shell first: the same engine without the full
// browser's profile, extension and UI services, it opens a page for about
// a third of the CPU chromium takes (each test opens several).
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const dirs = ['/usr/bin', ...(process.env.PATH ?? '').split(path.delimiter)];
  for (const name of ['chromium-headless-shell', 'chromium', 'chromium-browser']) {
    for (const dir of dirs) {
      const p = path.join(dir, name);
      if (dir && existsSync(p)) return p;
    }
  }
  throw new Error('no chromium found: install it or set CHROMIUM');
}

export function launchBrowser() {
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({executablePath: chromiumPath(), headless: true, args, timeout: 60_000});
}

// A page of the bench at `url` in a context of its own (closed when the test
// ends), every wait bounded by `waitMs`; `troubles` collects the page's
// uncaught errors.
export async function openPage(browser, t, url, {viewport = {width: 1400, height: 1000}, waitMs = 15_000} = {}) {
  const context = await browser.newContext({viewport});
  t.after(() => context.close());
  const page = await context.newPage();
  page.setDefaultTimeout(waitMs);
  const troubles = [];
  page.on('pageerror', (err) => troubles.push(err.message));
  await page.goto(url);
  return {page, troubles};
}
