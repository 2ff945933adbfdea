// The bench page: connects to the bench socket and hands each message to the
// part of the page that shows it.

import {Alerts} from './alerts.js';
import {Connection} from './connection.js';
import {FrameError, parseFrame} from './frame.js';
import {Inputs} from './inputs.js';
import {EventLog, formatTime} from './log.js';
import {Panel} from './panel.js';
import {ScenarioControls} from './scenario.js';
import {Trends} from './trends.js';

const $ = (id) => document.getElementById(id);

const alerts = new Alerts($('alerts'));
// What the page knows, for scripts and tests: the socket, the layout, the
// latest state and how many frames have been drawn.
const bench = {socket: null, hello: null, state: null, get framesDrawn() { return panel.framesDrawn; }};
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

const panel = new Panel(
  {frame: $('panel-frame'), stage: $('panel-stage'), canvas: $('panel'), areas: $('panel-areas'), tooltip: $('tooltip')},
  {onClick: (c) => send({type: 'click', ...c}), onError: (text) => alerts.show(text)},
);
const inputs = new Inputs($('inputs'), {send});
const trends = new Trends($('trends'), $('trends-note'));
const log = new EventLog($('log'), $('log-count'));
const scenario = new ScenarioControls(
  {pick: $('scenario-pick'), play: $('scenario-play'), pause: $('scenario-pause'), step: $('scenario-step'),
    stop: $('scenario-stop'), speed: $('scenario-speed'), timeline: $('scenario-timeline'), time: $('scenario-time'),
    status: $('scenario-status'), caption: $('scenario-caption')},
  {send},
);

$('zoom').addEventListener('change', (e) => panel.setZoom(e.target.value));
$('log-clear').addEventListener('click', () => log.clear());
$('reconnect').addEventListener('click', () => connection.reconnectNow());

const handlers = {
  hello(msg) {
    bench.hello = msg;
    if (msg.version !== 1) alerts.show(`the server speaks version ${msg.version} of the bench protocol; this page knows version 1`);
    panel.setLayout(msg);
    const list = Array.isArray(msg.inputs) ? msg.inputs : [];
    inputs.setInputs(list);
    trends.setInputs(list);
    scenario.setScenarios(msg.scenarios);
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
    panel.drawFrame(parseFrame(data));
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
