// Messages the user should see: the server's errors and the page's own
// troubles. Each stays until dismissed; a repeat counts up instead of piling.

const KEEP = 6;

export class Alerts {
  constructor(area) {
    this.area = area;
  }

  show(text) {
    for (const el of this.area.children) {
      if (el.dataset.text === text) {
        const n = Number(el.dataset.count) + 1;
        el.dataset.count = String(n);
        el.querySelector('.alert-count').textContent = `×${n}`;
        this.area.prepend(el);
        return;
      }
    }
    const el = document.createElement('div');
    el.className = 'alert';
    el.dataset.text = text;
    el.dataset.count = '1';
    el.innerHTML = '<span class="alert-text"></span><span class="alert-count"></span><button type="button" class="alert-dismiss" aria-label="Dismiss">Dismiss</button>';
    el.querySelector('.alert-text').textContent = text;
    el.querySelector('button').addEventListener('click', () => {
      el.remove();
      this.area.hidden = this.area.children.length === 0;
    });
    this.area.prepend(el);
    while (this.area.children.length > KEEP) this.area.lastElementChild.remove();
    this.area.hidden = false;
  }
}
