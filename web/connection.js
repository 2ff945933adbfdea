// The bench socket, opened again after it closes: waits of 0.5 s doubling to
// 8 s, at most MAX_TRIES in a row, then it waits for the user.

const MAX_TRIES = 12;
const FIRST_WAIT_MS = 500;
const LONGEST_WAIT_MS = 8000;

export class Connection {
  constructor(url, {onSocket, onOpen, onText, onBinary, onStatus}) {
    Object.assign(this, {url, onSocket, onOpen, onText, onBinary, onStatus});
    this.socket = null;
    this.tries = 0;
    this.timer = null;
    this.ended = null; // the server's reason, once it has said it ended
  }

  connect() {
    clearTimeout(this.timer);
    this.timer = null;
    this.onStatus('connecting', this.tries ? `connecting (try ${this.tries + 1} of ${MAX_TRIES})` : 'connecting');
    let socket;
    try {
      socket = new WebSocket(this.url);
    } catch (err) {
      this.onStatus('offline', `cannot open the socket: ${err.message}`);
      return;
    }
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    this.onSocket(socket);
    socket.addEventListener('open', () => {
      if (socket !== this.socket) return;
      this.tries = 0;
      this.ended = null;
      this.onStatus('connected', 'connected');
      this.onOpen();
    });
    socket.addEventListener('message', (e) => {
      if (socket !== this.socket) return;
      if (typeof e.data === 'string') this.onText(e.data);
      else this.onBinary(e.data);
    });
    socket.addEventListener('close', (e) => {
      if (socket !== this.socket) return;
      // A server that ends says so (1001, going away, with its reason); the
      // page goes on saying it while it tries again.
      if (e.code === 1001 && e.reason) this.ended = e.reason;
      this.retry(this.ended ?? 'disconnected');
    });
  }

  retry(why) {
    this.tries++;
    if (this.tries >= MAX_TRIES) {
      this.onStatus('offline', `${why}; gave up after ${MAX_TRIES} tries`);
      return;
    }
    const wait = Math.min(LONGEST_WAIT_MS, FIRST_WAIT_MS * 2 ** (this.tries - 1));
    this.onStatus('waiting', `${why}; trying again in ${(wait / 1000).toFixed(1)} s`);
    this.timer = setTimeout(() => this.connect(), wait);
  }

  // The user's "Reconnect": a fresh round of tries, starting now.
  reconnectNow() {
    this.tries = 0;
    const old = this.socket;
    this.socket = null;
    if (old && old.readyState <= WebSocket.OPEN) old.close();
    this.connect();
  }

  send(message) {
    if (this.socket?.readyState !== WebSocket.OPEN) return false;
    this.socket.send(JSON.stringify(message));
    return true;
  }
}
