// The panel view: the canvas the frames are drawn on, the click areas laid
// over it as buttons (so they scale with it and take keyboard focus), and
// the tooltip.

// Cursor shapes by the name the server gives, and by the host's cursor id
// for names this page does not know.
const CURSOR_BY_NAME = {uparrow: 'n-resize', downarrow: 's-resize', hand: 'pointer', none: 'default'};
const CURSOR_BY_ID = {1: 'n-resize', 2: 's-resize', 5: 'pointer', [-1]: 'default'};

export function cssCursor(area) {
  const name = String(area.cursor ?? '').toLowerCase().replace(/[^a-z]/g, '');
  return CURSOR_BY_NAME[name] ?? CURSOR_BY_ID[area.cursor_id] ?? 'default';
}

// A point in panel pixels to the gauge under it and the gauge's own pixel.
export function gaugeAt(gauges, px, py) {
  for (let i = gauges.length - 1; i >= 0; i--) {
    const g = gauges[i];
    if (px >= g.x && px < g.x + g.w && py >= g.y && py < g.y + g.h) {
      const [ow, oh] = ownSize(g);
      return {gauge: g, x: Math.floor(((px - g.x) * ow) / g.w), y: Math.floor(((py - g.y) * oh) / g.h)};
    }
  }
  return null;
}

function ownSize(g) {
  return Array.isArray(g.own) && g.own[0] > 0 && g.own[1] > 0 ? g.own : [g.w, g.h];
}

const rgb = (c, fallback) => (Array.isArray(c) && c.length >= 3 ? `rgb(${c[0]}, ${c[1]}, ${c[2]})` : fallback);

// Whether two tiles' PNG bytes are the same.
function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export class Panel {
  constructor({frame, stage, canvas, areas, tooltip}, {onClick, onError}) {
    Object.assign(this, {frame, stage, canvas, areasEl: areas, tooltip, onClick, onError});
    this.ctx = canvas.getContext('2d');
    this.layout = null;
    this.zoom = 'fit';
    this.framesDrawn = 0;
    this.queue = Promise.resolve();
    stage.addEventListener('click', (e) => this.handleClick(e));
    new ResizeObserver(() => this.fit()).observe(frame);
    window.addEventListener('resize', () => this.fit());
  }

  setLayout(hello) {
    const panel = hello.panel ?? {};
    this.layout = {
      width: panel.width > 0 ? panel.width : 1,
      height: panel.height > 0 ? panel.height : 1,
      background: rgb(panel.background, '#404448'),
      gauges: Array.isArray(hello.gauges) ? hello.gauges : [],
      placeholders: Array.isArray(hello.placeholders) ? hello.placeholders : [],
    };
    const {width, height} = this.layout;
    this.canvas.width = width;
    this.canvas.height = height;
    this.ctx.fillStyle = this.layout.background;
    this.ctx.fillRect(0, 0, width, height);
    this.drawPlaceholders();
    this.buildAreas();
    this.fit();
  }

  // Whether a layout keeps this window's size and colour: then it can take
  // the layout in place (updateLayout), its pixels kept until the tiles that
  // follow paint the new one.
  sameShape(hello) {
    const panel = hello.panel ?? {};
    return Boolean(this.layout) && panel.width === this.layout.width && panel.height === this.layout.height &&
      rgb(panel.background, '#404448') === this.layout.background;
  }

  updateLayout(hello) {
    this.layout.gauges = Array.isArray(hello.gauges) ? hello.gauges : [];
    this.layout.placeholders = Array.isArray(hello.placeholders) ? hello.placeholders : [];
    this.buildAreas();
  }

  setZoom(mode) {
    this.zoom = mode;
    this.fit();
  }

  // Sizes the stage: the panel's own size, or scaled to the room there is,
  // keeping its proportions. The canvas and the areas follow the stage.
  fit() {
    if (!this.layout) return;
    const {width, height} = this.layout;
    let scale = 1;
    if (this.zoom === 'fit') {
      const roomW = this.frame.clientWidth;
      const roomH = Math.max(200, window.innerHeight * 0.72);
      scale = Math.min(roomW / width, roomH / height);
      if (!(scale > 0)) scale = 1;
    }
    this.stage.style.width = `${Math.round(width * scale)}px`;
    this.stage.style.height = `${Math.round(height * scale)}px`;
    this.frame.classList.toggle('actual', this.zoom !== 'fit');
  }

  buildAreas() {
    this.areasEl.replaceChildren();
    const {width, height, gauges} = this.layout;
    const pct = (v, of) => `${(v * 100) / of}%`;
    let z = 1000;
    for (const g of gauges) {
      const [ow, oh] = ownSize(g);
      (g.areas ?? []).forEach((area, index) => {
        if (!Array.isArray(area.box) || area.box.length < 4) return;
        const [bx, by, bw, bh] = area.box;
        // The area in panel pixels, kept inside its gauge.
        const x0 = Math.max(g.x, g.x + (bx * g.w) / ow);
        const y0 = Math.max(g.y, g.y + (by * g.h) / oh);
        const x1 = Math.min(g.x + g.w, g.x + ((bx + bw) * g.w) / ow);
        const y1 = Math.min(g.y + g.h, g.y + ((by + bh) * g.h) / oh);
        if (x1 <= x0 || y1 <= y0) return;
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'area';
        b.dataset.gauge = g.name;
        b.dataset.area = String(index);
        const what = area.event?.name ? `${g.name}: ${area.event.name}` : g.name;
        b.setAttribute('aria-label', g.tooltip ? `${what} (${g.tooltip})` : what);
        Object.assign(b.style, {
          left: pct(x0, width), top: pct(y0, height), width: pct(x1 - x0, width), height: pct(y1 - y0, height),
          cursor: cssCursor(area),
          // Earlier areas of the gauge's list win where two overlap, as in the host.
          zIndex: String(z--),
        });
        b._centre = {gauge: g, x: Math.floor(bx + bw / 2), y: Math.floor(by + bh / 2)};
        b.addEventListener('pointerenter', (e) => this.showTooltip(g, e.clientX, e.clientY));
        b.addEventListener('pointermove', (e) => this.showTooltip(g, e.clientX, e.clientY));
        b.addEventListener('pointerleave', () => this.hideTooltip());
        b.addEventListener('focus', () => {
          const r = b.getBoundingClientRect();
          this.showTooltip(g, r.left + r.width / 2, r.bottom);
        });
        b.addEventListener('blur', () => this.hideTooltip());
        this.areasEl.append(b);
      });
    }
  }

  // A point on the screen to panel pixels, whatever the stage's scale.
  toPanel(clientX, clientY) {
    const r = this.canvas.getBoundingClientRect();
    return {
      x: ((clientX - r.left) * this.layout.width) / r.width,
      y: ((clientY - r.top) * this.layout.height) / r.height,
    };
  }

  handleClick(e) {
    if (!this.layout || e.button !== 0) return;
    let hit;
    const area = e.target.closest?.('.area');
    if (area && e.detail === 0) {
      // A click from the keyboard: the middle of the area.
      hit = area._centre;
    } else {
      const p = this.toPanel(e.clientX, e.clientY);
      hit = gaugeAt(this.layout.gauges, p.x, p.y);
    }
    if (hit) this.onClick({gauge: hit.gauge.name, x: hit.x, y: hit.y});
  }

  showTooltip(g, clientX, clientY) {
    if (!g.tooltip) return this.hideTooltip();
    const t = this.tooltip;
    if (t.textContent !== g.tooltip) t.textContent = g.tooltip;
    t.hidden = false;
    const host = this.frame.getBoundingClientRect();
    const left = Math.min(clientX - host.left + 14, this.frame.clientWidth - t.offsetWidth - 4);
    t.style.left = `${Math.max(4, left)}px`;
    t.style.top = `${clientY - host.top + this.frame.scrollTop + 18}px`;
  }

  hideTooltip() {
    this.tooltip.hidden = true;
  }

  // Frames are drawn one after another in arrival order: a frame's tiles are
  // changes over the one before, so none may overtake another.
  drawFrame(frame) {
    this.queue = this.queue.then(() => this.paint(frame)).catch((err) => this.onError(`panel frame: ${err.message}`));
    return this.queue;
  }

  async paint(frame) {
    // Copies of a gauge that show the same pixels come as the same bytes:
    // each picture is decoded once however often the frame holds it.
    const pictures = [];
    const which = frame.tiles.map((t) => {
      const k = pictures.findIndex((p) => sameBytes(p, t.png));
      if (k >= 0) return k;
      pictures.push(t.png);
      return pictures.length - 1;
    });
    const decoded = await Promise.allSettled(
      pictures.map((png) => createImageBitmap(new Blob([png], {type: 'image/png'}))),
    );
    let bad = 0;
    frame.tiles.forEach((t, i) => {
      const d = decoded[which[i]];
      if (d.status === 'fulfilled') this.ctx.drawImage(d.value, t.x, t.y, t.w, t.h);
      else bad++;
    });
    for (const d of decoded) if (d.status === 'fulfilled') d.value.close();
    this.drawPlaceholders();
    this.framesDrawn++;
    if (bad) this.onError(`panel frame ${frame.tick}: ${bad} of ${frame.tiles.length} tiles could not be decoded`);
  }

  // Gauges that are not ours: a labelled box where each would be.
  drawPlaceholders() {
    const ctx = this.ctx;
    for (const p of this.layout?.placeholders ?? []) {
      if (!(p.w > 0 && p.h > 0)) continue;
      ctx.save();
      ctx.fillStyle = 'rgba(20, 22, 25, 0.85)';
      ctx.fillRect(p.x, p.y, p.w, p.h);
      ctx.strokeStyle = '#8a929c';
      ctx.setLineDash([5, 4]);
      ctx.lineWidth = 1;
      ctx.strokeRect(p.x + 0.5, p.y + 0.5, p.w - 1, p.h - 1);
      ctx.setLineDash([]);
      const lines = String(p.label ?? '').split('!').filter(Boolean);
      const longest = Math.max(1, ...lines.map((l) => l.length));
      const size = Math.max(8, Math.min(16, Math.floor((p.w - 8) / (longest * 0.6)), Math.floor((p.h - 8) / (lines.length * 1.3))));
      ctx.font = `${size}px system-ui, sans-serif`;
      ctx.fillStyle = '#c9ced6';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      const top = p.y + p.h / 2 - ((lines.length - 1) * size * 1.25) / 2;
      lines.forEach((l, i) => ctx.fillText(l, p.x + p.w / 2, top + i * size * 1.25, p.w - 6));
      ctx.restore();
    }
  }
}
