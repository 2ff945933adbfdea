// A small uPlot per token over the last minute. Samples are kept for every
// state; the charts are redrawn a few times a second.

const WINDOW_S = 60;
const REDRAW_MS = 250;
const HEIGHT = 76;

export class Trends {
  constructor(container, note) {
    this.container = container;
    this.note = note;
    this.charts = [];
    this.key = '';
    this.tLast = 0;
    this.dirty = false;
    setInterval(() => this.redraw(), REDRAW_MS);
    new ResizeObserver(() => this.resize()).observe(container);
  }

  setInputs(inputs) {
    const tokens = inputs.filter((i) => (i.kind ?? 'token') === 'token');
    const key = JSON.stringify(tokens);
    if (key === this.key) return;
    this.key = key;
    for (const c of this.charts) c.plot?.destroy();
    this.charts = [];
    this.container.replaceChildren();
    const uPlot = window.uPlot;
    this.note.hidden = !!uPlot;
    for (const input of tokens) {
      const card = document.createElement('figure');
      card.className = 'trend';
      card.dataset.name = input.name;
      card.innerHTML = `<figcaption><span class="trend-name"></span> <span class="trend-value"></span></figcaption><div class="trend-plot"></div>`;
      card.querySelector('.trend-name').textContent = `${input.name}${input.unit ? ` (${input.unit})` : ''}`;
      this.container.append(card);
      const chart = {input, card, value: card.querySelector('.trend-value'), xs: [], ys: [], plot: null};
      if (uPlot) chart.plot = this.makePlot(uPlot, chart, card.querySelector('.trend-plot'));
      this.charts.push(chart);
    }
  }

  makePlot(uPlot, chart, el) {
    const {min, max} = chart.input;
    const axis = {stroke: '#8b929b', grid: {stroke: '#2b3037', width: 1}, ticks: {stroke: '#2b3037', width: 1, size: 3},
      font: '10px system-ui, sans-serif', size: 20, gap: 3};
    const opts = {
      width: Math.max(120, el.clientWidth || 200),
      height: HEIGHT,
      legend: {show: false},
      cursor: {show: false},
      select: {show: false},
      scales: {
        x: {time: false, range: () => [this.tLast - WINDOW_S, this.tLast]},
        y: {range: (u, lo, hi) => [Math.min(min, lo ?? min), Math.max(max, hi ?? max)]},
      },
      axes: [
        // Seconds before now, at fixed places, so the labels stand still as the graph runs.
        {...axis, splits: () => [-45, -30, -15].map((d) => this.tLast + d),
          values: (u, splits) => splits.map((v) => `${Math.round(v - this.tLast)} s`)},
        {...axis, size: 42, space: 22, values: (u, splits) => splits.map((v) => compact(v))},
      ],
      series: [{}, {stroke: '#7cc4e4', width: 1.5, points: {show: false}}],
    };
    return new uPlot(opts, [[], []], el);
  }

  push(state) {
    const t = state.t;
    if (typeof t !== 'number' || !Number.isFinite(t)) return;
    if (t < this.tLast - 1e-6) {
      // The bench's clock went back (a new server): start the graphs afresh.
      for (const c of this.charts) c.xs.length = c.ys.length = 0;
    }
    this.tLast = t;
    const values = state.values ?? {};
    for (const c of this.charts) {
      const v = values[c.input.name];
      if (typeof v !== 'number' || !Number.isFinite(v)) continue;
      c.xs.push(t);
      c.ys.push(v);
      c.latest = v;
    }
    this.dirty = true;
  }

  redraw() {
    if (!this.dirty) return;
    this.dirty = false;
    const from = this.tLast - WINDOW_S;
    for (const c of this.charts) {
      // Drop what has left the window, in batches rather than one by one.
      let old = 0;
      while (old < c.xs.length && c.xs[old] < from) old++;
      if (old > 32 || (old > 0 && old === c.xs.length)) {
        c.xs.splice(0, old);
        c.ys.splice(0, old);
      }
      if (c.latest !== undefined) c.value.textContent = compact(c.latest);
      c.plot?.setData([c.xs, c.ys]);
    }
  }

  resize() {
    for (const c of this.charts) {
      const w = c.card.querySelector('.trend-plot').clientWidth;
      if (c.plot && w > 0 && Math.abs(w - c.plot.width) > 1) c.plot.setSize({width: w, height: HEIGHT});
    }
  }
}

function compact(v) {
  const a = Math.abs(v);
  if (a >= 10000) return `${(v / 1000).toFixed(0)}k`;
  if (a >= 100 || Number.isInteger(v)) return v.toFixed(0);
  return v.toFixed(a >= 10 ? 1 : 2);
}
