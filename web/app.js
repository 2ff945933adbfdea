// The bench page: connects to the bench socket and hands each message to the
// part of the page that shows it.

import {Alerts} from './alerts.js';
import {Connection} from './connection.js';
import {FrameError, parseFrame} from './frame.js';
import {Inputs} from './inputs.js';
import {EditMode} from './edit.js';
import {EventLog, formatTime} from './log.js';
import {Panel} from './panel.js';
import {ScenarioControls} from './scenario.js';
import {Trends} from './trends.js';

const $ = (id) => document.getElementById(id);

const alerts = new Alerts($('alerts'));
// What the page knows, for scripts and tests: the socket, the layout, the
// latest state and how many frames have been drawn.
const bench = {socket: null, hello: null, state: null, layouts: 0, problems: [], get framesDrawn() { return panel.framesDrawn; },
  get windows() { return windows.map((w) => ({id: w.id, title: w.title, open: w.open, framesDrawn: w.panel.framesDrawn})); }};
window.bench = bench;

const connection = new Connection(socketUrl(), {
  onSocket: (socket) => { bench.socket = socket; },
  onOpen: () => {},
  onText: handleText,
  onBinary: handleFrame,
  onStatus: showStatus,
});
// Nothing the user does is dropped without a word.
const send = (message) => {
  if (!connection.send(message)) alerts.show(`not connected: the ${message.type} request was not sent`);
};

const panelEvents = {onClick: (c) => send({type: 'click', ...c}), onError: (text) => alerts.show(text)};
const panel = new Panel(
  {frame: $('panel-frame'), stage: $('panel-stage'), canvas: $('panel'), areas: $('panel-areas'), tooltip: $('tooltip')},
  panelEvents,
);
// The panel's windows, the main one first: each a Panel view, open or closed.
let windows = [];
const inputs = new Inputs($('inputs'), {send});
const trends = new Trends($('trends'), $('trends-note'));
const log = new EventLog($('log'), $('log-count'));
const scenario = new ScenarioControls(
  {pick: $('scenario-pick'), play: $('scenario-play'), pause: $('scenario-pause'), step: $('scenario-step'),
    stop: $('scenario-stop'), speed: $('scenario-speed'), timeline: $('scenario-timeline'), time: $('scenario-time'),
    status: $('scenario-status'), caption: $('scenario-caption')},
  {send},
);

const edit = new EditMode(
  {bar: $('edit-bar'), toggle: $('edit-toggle'), undo: $('edit-undo'), redo: $('edit-redo'), save: $('edit-save'),
    status: $('edit-status'), conflict: $('edit-conflict'), conflictText: $('edit-conflict-text'),
    rebase: $('edit-rebase'), revert: $('edit-revert'),
    fields: {line: $('edit-line'), x: $('edit-x'), y: $('edit-y'), w: $('edit-w'), h: $('edit-h')}},
  {send, views: () => windows},
);
bench.edit = edit;

$('zoom').addEventListener('change', (e) => windows.forEach((w) => w.panel.setZoom(e.target.value)));

// A window of the panel besides the main one: its own frame, canvas and click areas.
function makeWindow(layout) {
  const section = document.createElement('section');
  section.className = 'bench-window';
  section.dataset.window = String(layout.id);
  section.setAttribute('aria-label', layout.title || layout.label);
  const title = document.createElement('h2');
  title.className = 'window-title';
  title.textContent = `${layout.label} · ${layout.title || 'untitled'}${layout.kind === 'sheet' ? ' (cockpit sheet)' : ''}`;
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Close';
  close.setAttribute('aria-label', `Close ${layout.title || layout.label}`);
  title.append(close);
  const frame = document.createElement('div');
  frame.className = 'panel-frame';
  const stage = document.createElement('div');
  stage.className = 'panel-stage';
  const canvas = document.createElement('canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', layout.title || layout.label);
  const areas = document.createElement('div');
  areas.className = 'panel-areas';
  stage.append(canvas, areas);
  frame.append(stage);
  section.append(title, frame);
  $('more-windows').append(section);
  const view = new Panel({frame, stage, canvas, areas, tooltip: $('tooltip')}, panelEvents);
  const w = {id: layout.id, title: layout.title || layout.label, section, panel: view, open: true};
  close.addEventListener('click', () => setOpen(w, false));
  return w;
}

// Opens or closes a window; opening one focuses it.
function setOpen(w, open) {
  w.open = open;
  w.section.hidden = !open;
  w.button?.setAttribute('aria-pressed', String(open));
  if (open) {
    w.panel.fit();
    focusWindow(w);
  }
}

function focusWindow(w) {
  for (const other of windows) {
    other.section.classList.toggle('focused', other === w && windows.length > 1);
    other.button?.classList.toggle('focused', other === w);
  }
  w.section.scrollIntoView({block: 'nearest'});
}

// A layout of the same windows, each the same size: taken in place, so that
// nothing the user has open moves and the canvases keep their pixels until
// the new tiles come.
function sameWindows(list) {
  return list.length === windows.length &&
    list.every((l, i) => (l.id ?? 0) === windows[i].id && windows[i].panel.sameShape(l));
}

function setWindows(msg) {
  const list = Array.isArray(msg.windows) && msg.windows.length ? msg.windows : [{id: 0, ...msg}];
  if (msg.type === 'layout' && sameWindows(list)) {
    list.forEach((l, i) => windows[i].panel.updateLayout(l));
    return;
  }
  // A new layout of the same panel keeps the windows the user opened or closed.
  const wasOpen = new Map(windows.map((w) => [w.id, w.open]));
  for (const w of windows.slice(1)) w.section.remove();
  windows = [{id: list[0].id ?? 0, title: list[0].title || list[0].label || 'Panel', section: $('main-window'), panel, open: true}];
  panel.setLayout(list[0]);
  for (const layout of list.slice(1)) {
    const w = makeWindow(layout);
    w.panel.setLayout(layout);
    windows.push(w);
  }
  const nav = $('windows');
  nav.replaceChildren();
  nav.hidden = windows.length < 2;
  if (windows.length > 1) {
    const main = $('main-window-title');
    main.hidden = false;
    main.textContent = `${list[0].label} · ${list[0].title || 'untitled'}`;
  }
  windows.forEach((w, i) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = w.title;
    b.dataset.window = String(w.id);
    b.title = 'Open or close this window; a click on an open one brings it to the fore';
    b.addEventListener('click', () => {
      if (!w.open) setOpen(w, true);
      else if (w.section.classList.contains('focused') || windows.length === 1) setOpen(w, i === 0);
      else focusWindow(w);
    });
    w.button = b;
    nav.append(b);
    // Windows the panel.cfg hides start closed, as in the simulator, the main
    // one too; a new layout keeps those the user opened or closed.
    setOpen(w, wasOpen.get(w.id) ?? list[i].visible !== false);
  });
  // None shown at first: say so, and offer the list.
  const none = windows.every((w) => !w.open);
  $('none-open').hidden = !none;
  if (none) nav.hidden = false;
  else if (windows.length > 1) focusWindow(windows.find((w) => w.open));
}

// What keeps a watched file from being read again, or a module from being
// replaced: shown until it is put right.
function setProblems(problems) {
  const list = Array.isArray(problems) ? problems.filter((p) => typeof p === 'string') : [];
  bench.problems = list;
  $('problems').hidden = list.length === 0;
  $('problems-list').replaceChildren(...list.map((p) => {
    const li = document.createElement('li');
    li.textContent = p;
    return li;
  }));
}

function setNotes(notes) {
  const list = Array.isArray(notes) ? notes : [];
  $('notes-card').hidden = list.length === 0;
  $('notes').replaceChildren(...list.map((n) => {
    const li = document.createElement('li');
    li.textContent = n;
    return li;
  }));
}
$('log-clear').addEventListener('click', () => log.clear());
$('reconnect').addEventListener('click', () => connection.reconnectNow());

const handlers = {
  hello(msg) {
    bench.hello = msg;
    if (msg.version !== 2) alerts.show(`the server speaks version ${msg.version} of the bench protocol; this page knows version 2`);
    setWindows(msg);
    setNotes(msg.notes);
    edit.setState(msg.edit);
    edit.refresh();
    const list = Array.isArray(msg.inputs) ? msg.inputs : [];
    inputs.setInputs(list);
    trends.setInputs(list);
    scenario.setScenarios(msg.scenarios);
  },
  // A watched file changed: the panel is laid out anew in place; the aircraft,
  // the inputs, the log and the trends go on.
  layout(msg) {
    bench.hello = {...bench.hello, ...msg, type: 'hello'};
    bench.layouts++;
    setWindows(msg);
    setNotes(msg.notes);
    edit.setState(msg.edit);
    edit.refresh();
  },
  saved(msg) {
    edit.onSaved(msg);
  },
  notes(msg) {
    if (bench.hello) bench.hello.notes = msg.notes;
    setNotes(msg.notes);
  },
  problems(msg) {
    setProblems(msg.problems);
  },
  state(msg) {
    bench.state = msg;
    inputs.update(msg);
    trends.push(msg);
    scenario.onState(msg);
    $('clock').textContent = `t ${formatTime(msg.t)} · tick ${msg.tick ?? '—'}`;
  },
  event(msg) {
    log.add(msg);
  },
  scenario(msg) {
    scenario.onScenario(msg);
  },
  error(msg) {
    if (msg.request === 'save') edit.onSaveError(String(msg.message ?? ''));
    const what = msg.request ? ` (${msg.request})` : '';
    alerts.show(`Server: ${msg.message ?? 'error'}${what}`);
  },
};

function handleText(text) {
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    alerts.show('the server sent a message that is not JSON');
    return;
  }
  // Types this page does not know are left alone: a newer server may send more.
  const handler = handlers[msg?.type];
  if (!handler) return;
  try {
    handler(msg);
  } catch (err) {
    alerts.show(`could not show the server's ${msg.type} message: ${err.message}`);
  }
}

function handleFrame(data) {
  try {
    const frame = parseFrame(data);
    // Each window paints its own tiles, in order.
    for (const w of windows) {
      const tiles = frame.tiles.filter((t) => t.window === w.id);
      if (tiles.length || w === windows[0]) w.panel.drawFrame({tick: frame.tick, tiles});
    }
  } catch (err) {
    if (!(err instanceof FrameError)) throw err;
    alerts.show(err.message);
  }
}

function showStatus(state, text) {
  const el = $('conn');
  el.dataset.state = state;
  el.textContent = text;
  $('reconnect').hidden = state === 'connected' || state === 'connecting';
}

function socketUrl() {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/ws`;
}

connection.connect();
