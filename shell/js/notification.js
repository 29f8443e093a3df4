// The `notification` page module, and the page's Notification constructor replaced by desktop
// notifications. Runs with the global script object as `__SHELL__`.
const core = __SHELL__.core;
const invoke = core.invoke;
const freeze = Object.freeze;

// Settled below, once this script has run; afterwards only a permission request changes it.
let permission = 'default';

class Notification {
  constructor(title, options = {}) {
    const o = options !== null && typeof options === 'object' ? options : {};
    this.title = String(title);
    this.body = o.body;
    this.icon = o.icon;
    this.onclick = null;
    this.onclose = null;
    this.onerror = null;
    this.onshow = null;
    invoke('plugin:notification|notify', { options: freeze({ ...o, title: this.title }) }).catch(() => {});
  }

  static get permission() {
    return permission;
  }

  static set permission(_) {
    throw new Error('Readonly property');
  }

  static async requestPermission(callback) {
    const answer = await invoke('plugin:notification|request_permission');
    permission = answer === 'prompt' ? 'default' : String(answer);
    if (typeof callback === 'function') callback(permission);
    return permission;
  }

  close() {}
}

Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

// A registration the host keeps for a page channel; removing it is the listener's own command.
class PluginListener {
  constructor(plugin, event, channelId) {
    this.plugin = plugin;
    this.event = event;
    this.channelId = channelId;
  }

  unregister() {
    return invoke('plugin:' + this.plugin + '|remove_listener', { event: this.event, channelId: this.channelId });
  }
}

async function listen(event, handler) {
  const channel = new core.Channel(handler);
  await invoke('plugin:notification|register_listener', { event, handler: channel });
  return new PluginListener('notification', event, channel.id);
}

const ScheduleEvery = freeze({
  Year: 'year', Month: 'month', TwoWeeks: 'twoWeeks', Week: 'week',
  Day: 'day', Hour: 'hour', Minute: 'minute', Second: 'second',
});

const Importance = freeze({ None: 0, Min: 1, Low: 2, Default: 3, High: 4 });

const Visibility = freeze({ Secret: -1, Private: 0, Public: 1 });

class Schedule {
  constructor(at, interval, every) {
    this.at = at;
    this.interval = interval;
    this.every = every;
  }

  static at(date, repeating = false, allowWhileIdle = false) {
    return new Schedule({ date, repeating, allowWhileIdle }, undefined, undefined);
  }

  static interval(interval, allowWhileIdle = false) {
    return new Schedule(undefined, { interval, allowWhileIdle }, undefined);
  }

  static every(kind, count, allowWhileIdle = false) {
    return new Schedule(undefined, undefined, { interval: kind, count, allowWhileIdle });
  }
}

core.attach('notification', freeze({
  active: () => invoke('plugin:notification|get_active'),
  pending: () => invoke('plugin:notification|get_pending'),
  cancel: (notifications) => invoke('plugin:notification|cancel', { notifications }),
  cancelAll: () => invoke('plugin:notification|cancel'),
  removeActive: (notifications) => invoke('plugin:notification|remove_active', { notifications }),
  removeAllActive: () => invoke('plugin:notification|remove_active'),
  channels: () => invoke('plugin:notification|list_channels'),
  createChannel: (channel) => invoke('plugin:notification|create_channel', { ...channel }),
  removeChannel: (id) => invoke('plugin:notification|delete_channel', { id }),
  registerActionTypes: (types) => invoke('plugin:notification|register_action_types', { types }),
  isPermissionGranted: () =>
    permission !== 'default'
      ? Promise.resolve(permission === 'granted')
      : invoke('plugin:notification|is_permission_granted'),
  requestPermission: () => Notification.requestPermission(),
  sendNotification: (options) => {
    if (typeof options === 'string') new Notification(options);
    else new Notification(options.title, options);
  },
  onAction: (handler) => listen('actionPerformed', handler),
  onNotificationReceived: (handler) => listen('notification', handler),
  ScheduleEvery,
  Importance,
  Visibility,
  Schedule,
  PluginListener,
}));

// No host call is needed on this desktop to settle the permission.
permission = permission === 'granted' ? 'granted' : 'denied';
