// Every way a session of the adapter ends, with the host held at a breakpoint: by the
// protocol, by its input, by a signal to scripts/kvodbg-dap (as editors stop adapters:
// Neovim's client closes the input and sends SIGINT at once), or with kvodbg.exe killed.
// Each waits for the wrapper to exit, then finds no host process and no output directory.
'use strict';
const {
  assert, path, examples, adapterTempDirs, privateHost, SpawnedAdapter
} = require('./support');

const main = path.join(examples, 'main.as');

const ways = [
  { name: 'disconnect', end: (a) => a.request('disconnect', { terminateDebuggee: true }) },
  { name: 'the end of its input', end: (a) => a.process.stdin.end() },
  { name: 'SIGINT', end: (a) => a.process.kill('SIGINT') },
  { name: 'SIGTERM', end: (a) => a.process.kill('SIGTERM') },
  { name: 'SIGHUP', end: (a) => a.process.kill('SIGHUP') },
  {
    name: 'its input closed and SIGINT at once',
    end: (a) => { a.process.stdin.end(); a.process.kill('SIGINT'); }
  },
  { name: 'kvodbg.exe killed', end: (a) => process.kill(a.kvodbgPid(), 'SIGKILL') }
];

describe('the end of a session', function () {
  let adapter, host;
  beforeEach(() => { host = privateHost(); });
  afterEach(async () => {
    if (adapter) {
      adapter.process.kill('SIGKILL');
      await adapter.exited;
    }
    adapter = undefined;
    host.remove();
  });

  for (const way of ways) {
    it(`ends the host and removes the output directory: ${way.name}`, async () => {
      const before = adapterTempDirs();
      adapter = new SpawnedAdapter();
      await adapter.request('initialize', { adapterID: 'kvodebug' });
      const initialized = adapter.event('initialized');
      await adapter.request('launch', { program: main, host: host.path });
      await initialized;
      assert.strictEqual(adapterTempDirs().length, before.length + 1, 'a fresh output directory');
      await adapter.request('setBreakpoints', { source: { path: main }, breakpoints: [{ line: 6 }] });
      const stopped = adapter.event('stopped');
      await adapter.request('configurationDone');
      await stopped;
      assert.ok(host.running(), 'the host is held at the breakpoint');

      await way.end(adapter);
      await adapter.end();
      assert.ok(!host.running(), 'the host has ended');
      assert.deepStrictEqual(adapterTempDirs(), before, 'the output directory was removed');
      adapter = undefined;
    });
  }
});
