// The `image` page module: images the host holds by number until the page closes them.
const invoke = __VLMR__.core.invoke;

const bytesOf = (data) => (typeof data === 'string' ? data : Array.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data));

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
    return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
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

__VLMR__.core.attach('image', Object.freeze({ Image }));
