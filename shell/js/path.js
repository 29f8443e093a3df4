// The `path` page module: path text operations and the well-known directories.
const invoke = __SHELL__.core.invoke;

// Numbers the host knows the directories by.
const names = ['Audio', 'Cache', 'Config', 'Data', 'LocalData', 'Document', 'Download', 'Picture', 'Public',
               'Video', 'Resource', 'Temp', 'AppConfig', 'AppData', 'AppLocalData', 'AppCache', 'AppLog',
               'Desktop', 'Executable', 'Font', 'Home', 'Runtime', 'Template'];
const BaseDirectory = Object.freeze(Object.fromEntries(names.map((name, i) => [name, i + 1])));

const resolveDirectory = (directory, path) => invoke('plugin:path|resolve_directory', { directory, path });

const module = {
  BaseDirectory,
  // The host's platform writes paths with these.
  sep: () => __SHELL_CONFIG__.path.sep,
  delimiter: () => __SHELL_CONFIG__.path.delimiter,
  join: (...paths) => invoke('plugin:path|join', { paths }),
  resolve: (...paths) => invoke('plugin:path|resolve', { paths }),
  normalize: (path) => invoke('plugin:path|normalize', { path }),
  dirname: (path) => invoke('plugin:path|dirname', { path }),
  extname: (path) => invoke('plugin:path|extname', { path }),
  basename: (path, ext) => invoke('plugin:path|basename', { path, ext }),
  isAbsolute: (path) => invoke('plugin:path|is_absolute', { path }),
  resolveDirectory,
  tempDir: () => resolveDirectory(BaseDirectory.Temp),
};
// audioDir(), cacheDir(), appDataDir() ... one for each directory.
for (const name of names) {
  if (name === 'Temp') continue;
  module[name[0].toLowerCase() + name.slice(1) + 'Dir'] = () => resolveDirectory(BaseDirectory[name]);
}

__SHELL__.core.attach('path', Object.freeze(module));
