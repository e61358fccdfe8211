// A page's one connection to the server's "/ws" (the game page's, and the landing page's
// view of the demonstration game): JSON messages out, frames in (text, or gzip-compressed
// binary), handled strictly in arrival order. A new connection drops whatever was still on
// its way from the old one.

// Messages that wait for an open socket instead of being dropped.
const QUEUEABLE = new Set(["join", "watch", "save", "abandon"]);

async function gunzip(buffer) {
  const stream = new Blob([buffer]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Response(stream).text();
}

export class GameSocket {
  // handlers (each optional): onConnecting(), onOpen(), onClose(), onError(), and
  // onMessage(msg, bytes, arrived) for each message read, where `bytes` is the compressed
  // size of a binary message (null for text) and `arrived` when it came (performance.now()).
  constructor(handlers) {
    this.handlers = handlers;
    this.ws = null;
    this.connection = 0; // bumps on every new socket, so late work for an old one is dropped
    this.inbox = Promise.resolve();
    this.queued = null; // one join/watch/save/abandon waiting for the socket
  }

  connect() {
    const id = ++this.connection;
    this.handlers.onConnecting?.();
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const sock = new WebSocket(`${scheme}://${location.host}/ws`);
    sock.binaryType = "arraybuffer";
    this.ws = sock;
    sock.onopen = () => {
      this.handlers.onOpen?.();
      if (this.queued) {
        sock.send(JSON.stringify(this.queued));
        this.queued = null;
      }
    };
    sock.onclose = () => this.handlers.onClose?.();
    sock.onerror = () => this.handlers.onError?.();
    sock.onmessage = (ev) => {
      const arrived = performance.now();
      this.inbox = this.inbox.then(() => this.receive(ev.data, arrived, id)).catch((err) => console.warn("frame dropped:", err));
    };
  }

  // Closes the current socket without telling the handlers and opens a fresh one.
  reconnect() {
    const old = this.ws;
    if (old) {
      old.onopen = old.onclose = old.onerror = old.onmessage = null;
      old.close();
    }
    this.connect();
  }

  // Closes the current socket; its close is reported to the handlers as usual.
  close() {
    this.ws?.close();
  }

  send(msg) {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) {
      this.ws.send(JSON.stringify(msg));
    } else if (QUEUEABLE.has(msg.type)) {
      this.queued = msg;
    }
  }

  async receive(data, arrived, id) {
    let msg;
    let bytes = null;
    try {
      if (typeof data === "string") {
        msg = JSON.parse(data);
      } else {
        bytes = data.byteLength;
        msg = JSON.parse(await gunzip(data));
      }
    } catch {
      return; // not a frame we can read
    }
    if (id !== this.connection || !msg || typeof msg !== "object") return;
    this.handlers.onMessage?.(msg, bytes, arrived);
  }
}
