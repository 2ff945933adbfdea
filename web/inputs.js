// One row per input: name, unit, value, a slider over its range and a
// release button. Moving a slider pins the input at that value.

const SEND_EVERY_MS = 60; // while a slider is dragged, at most ~16 sets a second
const HOLD_MS = 800; // after the user moves a slider, state leaves it alone this long

// A step of 1, 2 or 5 times a power of ten, about 1/200 of the range; whole
// numbers for on/off inputs.
export function stepFor(input) {
  if (input.step > 0) return input.step;
  const span = input.max - input.min;
  if (!(span > 0)) return 1;
  if (span <= 1 && Number.isInteger(input.min) && Number.isInteger(input.max)) return 1;
  const raw = span / 200;
  const p = 10 ** Math.floor(Math.log10(raw));
  const m = raw / p;
  return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * p;
}

export const decimalsFor = (step) => Math.max(0, Math.min(4, -Math.floor(Math.log10(step) + 1e-9)));

export function formatValue(value, decimals) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  const s = value.toFixed(decimals);
  return s === '-0' || /^-0\.0+$/.test(s) ? s.slice(1) : s;
}

export class Inputs {
  constructor(list, {send}) {
    this.list = list;
    this.send = send;
    this.rows = new Map();
    this.key = '';
    window.addEventListener('pointerup', () => {
      for (const row of this.rows.values()) row.dragging = false;
    });
  }

  setInputs(inputs) {
    const key = JSON.stringify(inputs);
    if (key === this.key) return; // the same server after a reconnect: keep the rows
    this.key = key;
    this.rows.clear();
    this.list.replaceChildren();
    inputs.forEach((input, i) => this.addRow(input, i));
  }

  addRow(input, i) {
    const step = stepFor(input);
    const decimals = decimalsFor(step);
    const id = `input-${i}`;
    const li = document.createElement('li');
    li.className = 'input';
    li.dataset.name = input.name;
    li.dataset.kind = input.kind ?? 'token';
    li.innerHTML = `
      <div class="input-head">
        <label for="${id}"></label>
        <span class="token"></span>
        <span class="pin-badge" hidden>pinned</span>
        <span class="reading"><output id="${id}-value" for="${id}">—</output> <span class="unit"></span></span>
      </div>
      <div class="input-ctl">
        <input type="range" id="${id}" aria-describedby="${id}-value">
        <button type="button" class="release">Release</button>
      </div>`;
    li.querySelector('label').textContent = input.name;
    li.querySelector('.token').textContent = input.token != null ? `#${input.token}` : 'model';
    li.querySelector('.unit').textContent = input.unit ?? '';
    const slider = li.querySelector('input');
    Object.assign(slider, {min: String(input.min), max: String(input.max), step: String(step)});
    slider.value = String(input.min);
    const release = li.querySelector('.release');
    release.setAttribute('aria-label', `Release ${input.name}`);
    const row = {input, li, slider, release, output: li.querySelector('output'), badge: li.querySelector('.pin-badge'),
      decimals, shown: '', pinned: false, pending: null, lastSent: null, touched: -Infinity, dragging: false};
    this.rows.set(input.name, row);

    slider.addEventListener('input', () => this.moved(row, false));
    slider.addEventListener('change', () => this.moved(row, true));
    slider.addEventListener('pointerdown', () => { row.dragging = true; });
    release.addEventListener('click', () => {
      row.touched = -Infinity;
      this.send({type: 'release', name: input.name});
    });
    this.list.append(li);
  }

  moved(row, final) {
    row.touched = performance.now();
    const value = Number(row.slider.value);
    const flush = () => {
      row.pending = null;
      const v = Number(row.slider.value);
      if (v === row.lastSent) return;
      row.lastSent = v;
      this.send({type: 'set', name: row.input.name, value: v});
    };
    if (final) {
      clearTimeout(row.pending);
      flush();
    } else if (row.pending === null && value !== row.lastSent) {
      row.pending = setTimeout(flush, SEND_EVERY_MS);
    }
  }

  update(state) {
    const values = state.values ?? {};
    const pinned = new Set(Array.isArray(state.pinned) ? state.pinned : []);
    const now = performance.now();
    for (const row of this.rows.values()) {
      const v = values[row.input.name];
      const text = formatValue(v, row.decimals);
      if (text !== row.shown) {
        row.output.textContent = text;
        row.shown = text;
      }
      if (typeof v === 'number' && Number.isFinite(v) && !row.dragging && now - row.touched > HOLD_MS) {
        const s = String(v);
        if (row.slider.value !== s) row.slider.value = s;
        row.lastSent = null;
      }
      const isPinned = pinned.has(row.input.name) || (row.input.token != null && pinned.has(String(row.input.token)));
      if (isPinned !== row.pinned) {
        row.pinned = isPinned;
        row.li.classList.toggle('pinned', isPinned);
        row.badge.hidden = !isPinned;
      }
    }
  }
}
