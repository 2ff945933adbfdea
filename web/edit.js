// The edit mode (serve --cfg FILE --edit): a box over each gauge and
// placeholder of every window, labelled with its gauge line. Drag a box to
// move it, a corner to size it (Shift keeps its aspect); arrow keys nudge
// the selected box by one pixel, Shift+arrow by ten; edges snap to the other
// boxes' and the window's (Alt: no snapping); x, y, w, h show and can be
// typed; Ctrl+Z and Ctrl+Y undo and redo. Every change goes to the bench as
// a `move`, which lays the running panel out again: the real module draws at
// the new place. The undo history and what is unsaved are the bench's.

const SNAP_PX = 6;         // screen pixels within which an edge snaps
const SEND_EVERY_MS = 55;  // a drag's moves, at most one a tick
const CORNERS = [['nw', -1, -1], ['ne', 1, -1], ['sw', -1, 1], ['se', 1, 1]];

// The nearest of `targets` to any of `edges` within `reach`: the shift that
// puts that edge on it (0 for none).
export function snapShift(edges, targets, reach) {
  let best = 0;
  let bestApart = reach + 1;
  for (const e of edges) {
    for (const t of targets) {
      const apart = Math.abs(t - e);
      if (apart <= reach && apart < bestApart) [best, bestApart] = [t - e, apart];
    }
  }
  return best;
}

// A box moved by (dx, dy), or sized from a corner (sx, sy: -1 or 1, the
// corner's side), snapped to the other boxes' and the window's edges.
export function dragged(start, {dx, dy, corner, keepAspect, snap, others, width, height, reach}) {
  let {x, y, w, h} = start;
  const xs = [0, width, ...others.flatMap((o) => [o.x, o.x + o.w])];
  const ys = [0, height, ...others.flatMap((o) => [o.y, o.y + o.h])];
  if (!corner) {
    x += dx;
    y += dy;
    if (snap) {
      x += snapShift([x, x + w], xs, reach);
      y += snapShift([y, y + h], ys, reach);
    }
    return {x: Math.round(x), y: Math.round(y), w, h};
  }
  const [sx, sy] = corner;
  // The moving edges, then the fixed ones.
  let ex = sx > 0 ? x + w + dx : x + dx;
  let ey = sy > 0 ? y + h + dy : y + dy;
  if (snap) {
    ex += snapShift([ex], xs, reach);
    ey += snapShift([ey], ys, reach);
  }
  const fx = sx > 0 ? x : x + w;
  const fy = sy > 0 ? y : y + h;
  let nw = Math.max(1, Math.abs(ex - fx));
  let nh = Math.max(1, Math.abs(ey - fy));
  if (keepAspect && start.w > 0 && start.h > 0) {
    // The axis that changed the more leads; the other follows the start's aspect.
    if (Math.abs(nw - start.w) / start.w >= Math.abs(nh - start.h) / start.h) nh = Math.max(1, (nw * start.h) / start.w);
    else nw = Math.max(1, (nh * start.w) / start.h);
  }
  nw = Math.round(nw);
  nh = Math.round(nh);
  return {x: Math.round(sx > 0 ? fx : fx - nw), y: Math.round(sy > 0 ? fy : fy - nh), w: nw, h: nh};
}

export class EditMode {
  // `els`: the bar's elements; `send` posts a message; `views()` lists the
  // windows shown, each {id, panel, open}.
  constructor(els, {send, views}) {
    Object.assign(this, els, {send, views});
    this.available = false;
    this.on = false;
    this.selected = null;  // {window, line}
    this.drag = null;
    this.layers = new Map();  // window id -> its layer element
    this.toggle.addEventListener('click', () => this.setOn(!this.on));
    this.undo.addEventListener('click', () => this.send({type: 'undo'}));
    this.redo.addEventListener('click', () => this.send({type: 'redo'}));
    this.save.addEventListener('click', () => this.send({type: 'save'}));
    this.rebase.addEventListener('click', () => { this.send({type: 'save', rebase: true}); this.conflict.hidden = true; });
    this.revert.addEventListener('click', () => { this.send({type: 'revert'}); this.conflict.hidden = true; });
    for (const key of ['x', 'y', 'w', 'h']) {
      this.fields[key].addEventListener('change', () => {
        const v = Number(this.fields[key].value);
        if (!this.selected || !Number.isInteger(v)) return this.showSelected();
        this.send({type: 'move', window: this.selected.window, gauge: this.selected.line, [key]: v});
      });
    }
    document.addEventListener('keydown', (e) => this.onKey(e));
  }

  // The bench's edit state, from the hello and each layout.
  setState(edit) {
    this.available = Boolean(edit?.on);
    this.bar.hidden = !this.available;
    if (!this.available) this.setOn(false);
    const unsaved = Array.isArray(edit?.unsaved) ? edit.unsaved : [];
    this.undo.disabled = !edit?.undo;
    this.redo.disabled = !edit?.redo;
    this.save.disabled = unsaved.length === 0;
    this.status.textContent = unsaved.length ? `${unsaved.length} unsaved: ${unsaved.join(', ')}` : 'no unsaved edits';
  }

  onSaved(msg) {
    const lines = Array.isArray(msg.lines) ? msg.lines : [];
    this.status.textContent = `saved ${lines.length} line${lines.length === 1 ? '' : 's'} (${lines.join(', ')}); the file as it was is in ${msg.backup}`;
    this.conflict.hidden = true;
  }

  // A save refused because the file changed on disk: offer the two ways on.
  onSaveError(text) {
    if (/changed on disk/.test(text)) {
      this.conflictText.textContent = text;
      this.conflict.hidden = false;
    }
  }

  setOn(on) {
    this.on = on && this.available;
    this.toggle.setAttribute('aria-pressed', String(this.on));
    this.toggle.textContent = this.on ? 'Done editing' : 'Edit layout';
    document.body.classList.toggle('editing', this.on);
    this.refresh();
  }

  // Every window's boxes drawn again from its layout (after a drag, which
  // moves its box itself).
  refresh() {
    if (this.drag) return this.showSelected();
    for (const [id, layer] of this.layers) if (!this.views().some((v) => v.id === id && v.panel.stage.contains(layer))) this.layers.delete(id);
    for (const view of this.views()) this.drawBoxes(view);
    this.showSelected();
  }

  items(view) {
    const l = view.panel.layout;
    if (!l) return [];
    return [...l.gauges.map((g) => ({...g, what: g.name})), ...l.placeholders.map((p) => ({...p, what: p.label}))]
      .filter((i) => typeof i.line === 'string' && i.line);
  }

  drawBoxes(view) {
    let layer = this.layers.get(view.id);
    if (!layer || !view.panel.stage.contains(layer)) {
      layer = document.createElement('div');
      layer.className = 'edit-layer';
      view.panel.stage.append(layer);
      this.layers.set(view.id, layer);
    }
    layer.hidden = !this.on;
    if (!this.on) return layer.replaceChildren();
    const {width, height} = view.panel.layout;
    const pct = (v, of) => `${(v * 100) / of}%`;
    const boxes = this.items(view).map((item) => {
      const own = this.drag && this.drag.window === view.id && this.drag.line === item.line;
      const r = own ? this.drag.now : item;
      const b = document.createElement('div');
      b.className = 'edit-box';
      b.tabIndex = 0;
      b.setAttribute('role', 'button');
      b.dataset.line = item.line;
      b.dataset.window = String(view.id);
      b.setAttribute('aria-label', `${item.line} ${item.what}: x ${r.x}, y ${r.y}, ${r.w} by ${r.h}; arrow keys move it`);
      const selected = this.selected?.window === view.id && this.selected.line === item.line;
      b.classList.toggle('selected', selected);
      Object.assign(b.style, {left: pct(r.x, width), top: pct(r.y, height), width: pct(r.w, width), height: pct(r.h, height)});
      const label = document.createElement('span');
      label.className = 'edit-label';
      label.textContent = item.line;
      b.append(label);
      for (const [name, sx, sy] of CORNERS) {
        const c = document.createElement('span');
        c.className = `edit-corner ${name}`;
        c.dataset.corner = name;
        c.addEventListener('pointerdown', (e) => this.startDrag(e, view, item, [sx, sy]));
        b.append(c);
      }
      b.addEventListener('pointerdown', (e) => { if (!e.target.dataset.corner) this.startDrag(e, view, item, null); });
      b.addEventListener('focus', () => this.select(view.id, item.line));
      return b;
    });
    layer.replaceChildren(...boxes);
  }

  select(window, line) {
    if (this.selected?.window === window && this.selected.line === line) return;
    this.selected = {window, line};
    for (const layer of this.layers.values())
      for (const b of layer.children) b.classList.toggle('selected', Number(b.dataset.window) === window && b.dataset.line === line);
    this.showSelected();
  }

  selectedItem() {
    if (!this.selected) return null;
    const view = this.views().find((v) => v.id === this.selected.window);
    return view ? {view, item: this.items(view).find((i) => i.line === this.selected.line)} : null;
  }

  showSelected() {
    const found = this.selectedItem();
    const r = this.drag ? this.drag.now : found?.item;
    this.fields.line.textContent = found?.item ? `${found.item.line} · ${found.item.what}` : 'no gauge selected';
    for (const key of ['x', 'y', 'w', 'h']) {
      const f = this.fields[key];
      f.disabled = !r;
      if (document.activeElement !== f) f.value = r ? String(r[key]) : '';
    }
  }

  startDrag(e, view, item, corner) {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    this.select(view.id, item.line);
    // The boxes are drawn again when the bench's layout comes back, so the
    // drag follows the pointer on the window, not on its box.
    const target = window;
    const start = {x: item.x, y: item.y, w: item.w, h: item.h};
    // Screen pixels a panel pixel, taken once: the page may reflow under a
    // drag (the bar's status grows), and the pointer's own travel is what counts.
    const scale = view.panel.canvas.getBoundingClientRect().width / view.panel.layout.width || 1;
    this.drag = {window: view.id, line: item.line, start, now: {...start}, corner, from: {x: e.clientX, y: e.clientY}, scale, sent: 0, timer: null};
    const move = (ev) => this.dragTo(ev, view);
    const end = (ev) => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', end);
      target.removeEventListener('pointercancel', end);
      this.dragTo(ev, view);
      clearTimeout(this.drag.timer);
      this.flush();
      this.drag = null;
      this.refresh();
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', end);
    target.addEventListener('pointercancel', end);
  }

  dragTo(e, view) {
    const d = this.drag;
    if (!d) return;
    d.now = dragged(d.start, {
      dx: (e.clientX - d.from.x) / d.scale, dy: (e.clientY - d.from.y) / d.scale, corner: d.corner,
      keepAspect: e.shiftKey, snap: !e.altKey, others: this.items(view).filter((i) => i.line !== d.line),
      width: view.panel.layout.width, height: view.panel.layout.height, reach: SNAP_PX / d.scale,
    });
    const box = this.layers.get(view.id)?.querySelector(`.edit-box[data-line="${d.line}"]`);
    if (box) {
      const {width, height} = view.panel.layout;
      Object.assign(box.style, {left: `${(d.now.x * 100) / width}%`, top: `${(d.now.y * 100) / height}%`,
        width: `${(d.now.w * 100) / width}%`, height: `${(d.now.h * 100) / height}%`});
    }
    this.showSelected();
    // At most one move a tick while dragging; the last one when it ends.
    const wait = d.sent + SEND_EVERY_MS - performance.now();
    clearTimeout(d.timer);
    if (wait <= 0) this.flush();
    else d.timer = setTimeout(() => this.flush(), wait);
  }

  flush() {
    const d = this.drag;
    if (!d) return;
    d.sent = performance.now();
    const changed = {};
    for (const key of ['x', 'y', 'w', 'h']) if (d.now[key] !== d.last?.[key]) changed[key] = d.now[key];
    if (!d.last) for (const key of ['x', 'y', 'w', 'h']) if (d.now[key] === d.start[key]) delete changed[key];
    if (Object.keys(changed).length === 0) return;
    d.last = {...d.now};
    this.send({type: 'move', window: d.window, gauge: d.line, ...changed});
  }

  onKey(e) {
    if (!this.on) return;
    const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement;
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && !typing && (e.key === 'z' || e.key === 'Z')) {
      e.preventDefault();
      this.send({type: e.shiftKey ? 'redo' : 'undo'});
      return;
    }
    if (ctrl && !typing && (e.key === 'y' || e.key === 'Y')) {
      e.preventDefault();
      this.send({type: 'redo'});
      return;
    }
    const step = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]}[e.key];
    const found = this.selectedItem();
    if (!step || typing || !found?.item) return;
    e.preventDefault();
    const by = e.shiftKey ? 10 : 1;
    const l = found.view.panel.layout;
    const item = [...l.gauges, ...l.placeholders].find((i) => i.line === found.item.line);
    // Shown at once; the bench's layout follows.
    item.x += step[0] * by;
    item.y += step[1] * by;
    this.send({type: 'move', window: found.view.id, gauge: item.line, x: item.x, y: item.y});
    this.drawBoxes(found.view);
    this.layers.get(found.view.id)?.querySelector(`.edit-box[data-line="${item.line}"]`)?.focus();
    this.showSelected();
  }
}
