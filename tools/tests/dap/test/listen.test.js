// kvodbg --dap --listen: sessions one after another on one listening adapter, a second
// connection refused while one is active, a client that vanishes mid-session, the loopback
// by default, a bad address refused, and a signal to the wrapper ending the listener.
'use strict';
const cp = require('child_process');
const net = require('net');
const {
  assert, fs, os, path, repo, startClient, stopClient, adapterTempDirs, eventAfter, stoppedAfter,
  topFrame, until, privateHost, startListener, spinScript, runPastLine, WAIT
} = require('./support');

// The first IPv4 address of this machine that is not the loopback, or null.
function otherAddress() {
  for (const list of Object.values(os.networkInterfaces()))
    for (const a of list || []) if (a.family === 'IPv4' && !a.internal) return a.address;
  return null;
}

describe('kvodbg --dap --listen', function () {
  let listener, dir, host;
  const clients = [];
  const client = async () => {
    const dc = await startClient({}, { listener });
    clients.push(dc);
    return dc;
  };
  // A session whose host runs its loop, with its fresh output directory; tempBefore: the
  // directories there were before it.
  const sessionInItsLoop = async () => {
    const spin = spinScript(dir);
    const tempBefore = adapterTempDirs();
    const dc = await client();
    await runPastLine(dc, spin, 3, { host: host.path });
    assert.ok(host.running(), 'the host runs its loop');
    assert.strictEqual(adapterTempDirs().length, tempBefore.length + 1);
    return { dc, spin, tempBefore };
  };
  beforeEach(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-listen-'));
    host = privateHost();
    listener = await startListener();
  });
  afterEach(async () => {
    for (const dc of clients.splice(0)) await stopClient(dc);
    await listener.stop();
    host.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('listens on the loopback and serves sessions one after another', async () => {
    assert.strictEqual(listener.host, '127.0.0.1');
    const script = path.join(dir, 'two.as');
    fs.writeFileSync(script, '\tmes "one"\r\n\tmes "two"\r\n');
    for (let round = 1; round <= 3; ++round) {
      const dc = await client();
      await dc.initializeRequest();
      await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script,
        host: host.path, stopOnEntry: true }));
      const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
      assert.strictEqual(stop.reason, 'entry', `round ${round}`);
      assert.strictEqual((await topFrame(dc)).line, 1);
      const exited = dc.waitForEvent('exited');
      await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
      assert.strictEqual((await exited).body.exitCode, 0);
      const said = dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output);
      assert.strictEqual(said.join(''), 'one\ntwo\n', `round ${round}'s output`);
      await dc.disconnectRequest();
      await until('the session to end', () =>
        (listener.stderr.match(/has ended; listening/g) || []).length === round);
    }
    assert.strictEqual(listener.child.exitCode, null, 'the same adapter throughout');
    const other = otherAddress();
    if (other) {
      // Only the loopback was given: another address of this machine is not listened on.
      await assert.rejects(new Promise((resolve, reject) => {
        const s = net.createConnection(listener.port, other, () => { s.end(); resolve(); });
        s.on('error', reject);
      }), /ECONNREFUSED/, `connected through ${other}`);
    }
  });

  it('refuses a second connection while a session is active, with a message', async () => {
    const spin = spinScript(dir);
    const first = await client();
    await first.initializeRequest();
    await eventAfter(first, 'initialized', () => first.launchRequest({ program: spin,
      host: host.path }));
    await first.configurationDoneRequest();

    const second = await client();
    const terminated = second.waitForEvent('terminated');
    const closed = new Promise((resolve) => second.socket.on('close', resolve));
    await assert.rejects(second.initializeRequest(), /another debugging session.*one session at a time/);
    const answer = second.raw.find((m) => m.type === 'response');
    assert.strictEqual(answer.command, 'initialize');
    assert.strictEqual(answer.body.error.showUser, true, 'the user sees why');
    await terminated;
    await closed;
    second.disconnected = true; // nothing to disconnect: it never had a session

    // The first session goes on untouched.
    const stop = await stoppedAfter(first, () => first.pauseRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'pause');
    assert.strictEqual((await topFrame(first)).source.path, spin);
    await first.disconnectRequest();
    await until('the host to be gone', () => !host.running());

    // Once it has ended, the next connection is served.
    const third = await client();
    await third.initializeRequest();
    await eventAfter(third, 'initialized', () => third.launchRequest({ program: spin,
      host: host.path, stopOnEntry: true }));
    assert.strictEqual((await stoppedAfter(third, () => third.configurationDoneRequest())).reason,
      'entry');
  });

  // The end of the connection ends the session as the end of the input does: the host is
  // ended, the output directory removed, and the adapter listens for the next.
  it('ends the session of a client that vanishes mid-session', async () => {
    const { dc, spin, tempBefore } = await sessionInItsLoop();
    dc.socket.destroy(); // no disconnect, no goodbye
    dc.disconnected = true;
    await until('the host to be gone', () => !host.running());
    await until('the session to end', () => /has ended; listening/.test(listener.stderr));
    assert.deepStrictEqual(adapterTempDirs(), tempBefore, 'the output directory was removed');

    const next = await client();
    await next.initializeRequest();
    await eventAfter(next, 'initialized', () => next.launchRequest({ program: spin,
      stopOnEntry: true }));
    assert.strictEqual((await stoppedAfter(next, () => next.configurationDoneRequest())).reason,
      'entry');
  });

  // As editors and users stop a server: a signal to scripts/kvodbg-dap ends the session that
  // runs (host and output directory gone) and then the listener, which exits 0.
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    it(`ends its session and itself on ${signal} to its wrapper`, async () => {
      const { dc, tempBefore } = await sessionInItsLoop();
      listener.child.kill(signal);
      assert.strictEqual(await listener.exited, 0, listener.stderr);
      assert.match(listener.stderr, /no longer listening/);
      dc.disconnected = true;
      assert.ok(!host.running(), 'the host has ended');
      assert.deepStrictEqual(adapterTempDirs(), tempBefore, 'the output directory was removed');
    });
  }

  it('refuses an address it cannot use, before it listens', () => {
    for (const bad of ['nonsense', '127.0.0.1:70000', 'example.org:4711']) {
      const r = cp.spawnSync('bash', [path.join(repo, 'scripts', 'kvodbg-dap'), '--listen', bad],
        { encoding: 'utf8', timeout: WAIT });
      assert.strictEqual(r.status, 2, `${bad}: ${r.stderr}`);
      assert.match(r.stderr, /--listen: /);
      assert.doesNotMatch(r.stderr, /listening on/);
    }
  });
});
