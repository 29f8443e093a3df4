// The `dpi` page module: sizes and positions in logical or physical pixels.
class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical';
    this.width = width;
    this.height = height;
  }
  toPhysical(scaleFactor) {
    return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor));
  }
}

class PhysicalSize {
  constructor(width, height) {
    this.type = 'Physical';
    this.width = width;
    this.height = height;
  }
  toLogical(scaleFactor) {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

class LogicalPosition {
  constructor(x, y) {
    this.type = 'Logical';
    this.x = x;
    this.y = y;
  }
  toPhysical(scaleFactor) {
    return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor));
  }
}

class PhysicalPosition {
  constructor(x, y) {
    this.type = 'Physical';
    this.x = x;
    this.y = y;
  }
  toLogical(scaleFactor) {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

__SHELL__.core.attach('dpi', Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition }));
