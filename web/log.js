// The event log: newest on top, the newest marked as it arrives.

const KEEP = 300;

export function formatTime(t) {
  if (typeof t !== 'number' || !Number.isFinite(t)) return '—';
  const m = Math.floor(t / 60);
  const s = t - m * 60;
  return `${m}:${s.toFixed(2).padStart(5, '0')}`;
}

export class EventLog {
  constructor(list, count) {
    this.list = list;
    this.count = count;
    this.total = 0;
  }

  add(event) {
    const li = document.createElement('li');
    li.className = 'event newest';
    li.innerHTML = '<time></time><span class="event-id"></span><span class="event-name"></span><span class="event-gauge"></span>';
    li.querySelector('time').textContent = formatTime(event.t);
    li.querySelector('.event-id').textContent = event.id != null ? `#${event.id}` : '';
    li.querySelector('.event-name').textContent = event.name ?? '';
    li.querySelector('.event-gauge').textContent = event.gauge ?? '';
    this.list.querySelector('.newest')?.classList.remove('newest');
    this.list.prepend(li);
    while (this.list.children.length > KEEP) this.list.lastElementChild.remove();
    this.total++;
    this.count.textContent = String(this.total);
  }

  clear() {
    this.list.replaceChildren();
    this.total = 0;
    this.count.textContent = '0';
  }
}
