// The `mocks` page module: lets a page's own tests answer its bridge calls without the host.
const core = __SHELL__.core;

__SHELL__.core.attach('mocks', Object.freeze({
  // handler(cmd, args) gives the answer (or a promise of it); throwing rejects the call.
  mockIPC: (handler) => core.mock(handler),
  clearMocks: () => core.mock(null),
}));
