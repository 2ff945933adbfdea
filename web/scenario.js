// The scenario player's controls. Between the server's scenario messages the
// timeline runs on from the last one with the bench's clock and the speed.

import {formatTime} from './log.js';

export class ScenarioControls {
  constructor(el, {send}) {
    this.el = el;
    this.send = send;
    this.scenarios = [];
    this.current = {name: null, state: 'stopped', t: 0, duration: 0, speed: 1, caption: ''};
    this.clockAt = null; // the bench time of the last scenario message
    this.benchT = null;
    this.scrubbing = false;

    el.pick.addEventListener('change', () => {
      if (el.pick.value) this.send({type: 'scenario', action: 'load', name: el.pick.value});
    });
    for (const action of ['play', 'pause', 'step', 'stop']) {
      el[action].addEventListener('click', () => this.send({type: 'scenario', action}));
    }
    el.speed.addEventListener('change', () => this.send({type: 'scenario', action: 'speed', value: Number(el.speed.value)}));
    el.timeline.addEventListener('input', () => {
      this.scrubbing = true;
      this.showTime(Number(el.timeline.value));
    });
    el.timeline.addEventListener('change', () => {
      this.scrubbing = false;
      this.send({type: 'scenario', action: 'seek', t: Number(el.timeline.value)});
    });
    this.render();
  }

  setScenarios(list) {
    this.scenarios = Array.isArray(list) ? list : [];
    const pick = this.el.pick;
    pick.replaceChildren(new Option('Choose a scenario…', ''));
    for (const s of this.scenarios) {
      const label = `${s.title || s.name}${s.duration ? ` (${formatTime(s.duration)})` : ''}`;
      pick.append(new Option(label, s.name));
    }
    pick.disabled = this.scenarios.length === 0;
    this.render();
  }

  onScenario(msg) {
    const c = this.current;
    for (const k of ['name', 'state', 't', 'duration', 'speed', 'caption']) if (k in msg) c[k] = msg[k];
    if (!c.duration && c.name) c.duration = this.scenarios.find((s) => s.name === c.name)?.duration ?? 0;
    this.clockAt = this.benchT;
    this.render();
  }

  onState(state) {
    if (typeof state.t === 'number') this.benchT = state.t;
    if (this.current.state === 'playing' && !this.scrubbing) this.showTime(this.timeNow());
  }

  timeNow() {
    const c = this.current;
    let t = c.t ?? 0;
    if (c.state === 'playing' && this.clockAt != null && this.benchT != null) {
      t += Math.max(0, this.benchT - this.clockAt) * (c.speed || 1);
    }
    return c.duration ? Math.min(t, c.duration) : t;
  }

  showTime(t) {
    const {timeline, time} = this.el;
    if (!this.scrubbing) timeline.value = String(t);
    time.textContent = `${formatTime(t)} / ${formatTime(this.current.duration || 0)}`;
  }

  render() {
    const {el, current: c} = this;
    const loaded = !!c.name;
    const focused = document.activeElement;
    if (loaded && el.pick.value !== c.name) el.pick.value = c.name;
    el.play.disabled = !loaded || c.state === 'playing';
    el.pause.disabled = !loaded || c.state !== 'playing';
    el.step.disabled = !loaded;
    el.stop.disabled = !loaded || c.state === 'stopped';
    el.timeline.disabled = !loaded;
    // A button that just went off keeps the keyboard in the player: play and
    // pause hand the focus to each other.
    if (focused?.disabled && [el.play, el.pause, el.stop].includes(focused)) {
      const other = focused === el.play ? el.pause : el.play;
      (other.disabled ? el.pick : other).focus();
    }
    el.timeline.max = String(c.duration || 0);
    const speed = String(c.speed ?? 1);
    if ([...el.speed.options].some((o) => o.value === speed)) el.speed.value = speed;
    el.status.textContent = loaded ? c.state : 'no scenario';
    el.status.dataset.state = loaded ? c.state : 'none';
    el.caption.textContent = c.caption || (loaded ? '' : 'Load a scenario to play a scripted flight.');
    el.caption.classList.toggle('empty', !c.caption);
    this.showTime(this.timeNow());
  }
}
