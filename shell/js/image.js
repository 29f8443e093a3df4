// The `image` page module: images the host holds by number until the page closes them.
const invoke = __SHELL__.core.invoke;

// Bytes travel as base64 text, a third larger than the bytes instead of four times as large as a
// list of numbers. Built-ins are taken now, before page code runs.
const toBase64 = btoa;
const fromBase64 = atob;
const fromCharCode = String.fromCharCode;

const bytesOf = (data) => {
  if (typeof data === 'string') return data;  // already base64
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data instanceof ArrayBuffer ? data : Array.from(data));
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) text += fromCharCode(...bytes.subarray(at, at + 0x8000));
  return toBase64(text);
};

const bytesFrom = (base64) => {
  const text = fromBase64(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
};

class Image {
  constructor(rid) {
    this.rid = rid;
  }

  static async new(rgba, width, height) {
    return new Image(await invoke('plugin:image|new', { rgba: bytesOf(rgba), width, height }));
  }

  static async fromBytes(bytes) {
    return new Image(await invoke('plugin:image|from_bytes', { bytes: bytesOf(bytes) }));
  }

  static async fromPath(path) {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  async rgba() {
    return bytesFrom(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }

  close() {
    return invoke('plugin:resources|close', { rid: this.rid });
  }

  toJSON() {
    return this.rid;
  }
}

__SHELL__.core.attach('image', Object.freeze({ Image }));
