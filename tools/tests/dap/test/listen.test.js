// kvodbg --dap --listen: sessions one after another on one listening adapter, a second
// connection refused while one is active, a client that vanishes mid-session, the loopback
// by default, a bad address refused, a signal to the wrapper ending the listener, and what
// a web page can send to the port (raw HTTP, and Chromium's own fetch) closed unanswered
// with nothing run.
'use strict';
const cp = require('child_process');
const http = require('http');
const net = require('net');
const {
  assert, fs, os, path, repo, startClient, stopClient, adapterTempDirs, eventAfter, stoppedAfter,
  topFrame, until, privateHost, startListener, spinScript, runPastLine, launchBrowser, WAIT
} = require('./support');

// Requests framed as a client frames them: [command, arguments] each.
function frames(requests) {
  return requests.map(([command, args], i) => {
    const body = JSON.stringify({ seq: i + 1, type: 'request', command, arguments: args });
    return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  }).join('');
}

// An HTTP/1.1 request: its request line, its fields and the body with its length.
function http11(line, fields, body = '') {
  return `${line}\r\n` + Object.entries({ ...fields, 'Content-Length': Buffer.byteLength(body) })
    .map(([k, v]) => `${k}: ${v}\r\n`).join('') + `\r\n${body}`;
}

// Connects, sends the bytes and keeps the connection open, as a browser waiting for its
// answer does; resolves with what came back once the adapter has closed the connection.
function sendAndWaitForClose(port, bytes) {
  return new Promise((resolve, reject) => {
    const got = [];
    const socket = net.createConnection(port, '127.0.0.1', () => socket.write(bytes));
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`the adapter kept the connection open; it answered: ${Buffer.concat(got)}`));
    }, WAIT);
    socket.on('data', (d) => got.push(d));
    socket.on('error', reject);
    socket.on('close', () => { clearTimeout(timer); resolve(Buffer.concat(got).toString()); });
  });
}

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
    // What is not a client of the protocol is closed unanswered meanwhile too.
    const post = http11('POST / HTTP/1.1', { Host: `127.0.0.1:${listener.port}` },
      frames([['initialize', {}]]));
    assert.strictEqual(await sendAndWaitForClose(listener.port, post), '');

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

  // What a web page can make a browser send to the port, what a DNS-rebound name's request
  // carries, and a client that does not begin with initialize: each connection is closed at
  // once, answered with nothing, and nothing runs: the launch inside would make its output
  // directory and start a host that loops. The same launch from an editor afterwards does.
  describe('a connection that is not a client of the protocol', () => {
    let out, launch, ended;
    const sessionsEnded = () => (listener.stderr.match(/has ended; listening/g) || []).length;
    // The attacker's body: a whole session, framed as the adapter reads it.
    const session = () => frames([['initialize', {}], ['launch', launch], ['configurationDone', {}]]);
    beforeEach(() => {
      out = path.join(dir, 'out');
      launch = { program: spinScript(dir), host: host.path, outDir: out };
      ended = sessionsEnded();
    });
    // Its session ends with the reason on stderr, nothing launched; then an editor is
    // served, and its launch leaves the marks this one did not.
    const refusedWithNothingRun = async (what, reason) => {
      await until(`${what}: its session to end`, () => sessionsEnded() === ended + 1);
      assert.ok(!fs.existsSync(out), `${what}: the launch ran`);
      assert.ok(!host.running(), `${what}: the host ran`);
      const said = listener.stderr.split('\n').filter((l) => /not the protocol/.test(l));
      assert.strictEqual(said.length, 1, listener.stderr);
      assert.match(said[0], reason);
      assert.strictEqual(listener.child.exitCode, null, 'the listener goes on');
    };
    const editorStillServed = async () => {
      const dc = await client();
      await dc.initializeRequest();
      await eventAfter(dc, 'initialized', () => dc.launchRequest({ ...launch, stopOnEntry: true }));
      assert.ok(fs.existsSync(out), 'an editor\'s launch makes the output directory');
      assert.strictEqual((await stoppedAfter(dc, () => dc.configurationDoneRequest())).reason,
        'entry');
      assert.ok(host.running());
    };

    const cases = [
      // [what, the bytes (given the listener's port), what stderr says]
      ['a fetch POST as Chromium sends it', (port) => http11('POST / HTTP/1.1', {
        Host: `127.0.0.1:${port}`, Connection: 'keep-alive', Origin: 'null',
        'Content-Type': 'text/plain;charset=UTF-8', 'Sec-Fetch-Mode': 'cors'
      }, session()), /'POST \/ HTTP\/1\.1'/],
      ['a request path with a colon', () => http11('POST /a:b HTTP/1.1', {}, session()),
        /'POST \/a:b HTTP\/1\.1'/],
      ['a DNS-rebound name', (port) => http11('GET / HTTP/1.1', { Host: `rebound.example:${port}` }),
        /'GET \/ HTTP\/1\.1'/],
      ['a WebSocket\'s opening', (port) => http11('GET /dap HTTP/1.1', { Host: `127.0.0.1:${port}`,
        Upgrade: 'websocket', Connection: 'Upgrade' }), /'GET \/dap HTTP\/1\.1'/],
      ['the protocol\'s length then an Origin', () => {
        const [first] = session().split(/(?=Content-Length)/g);
        return first.replace('\r\n\r\n', '\r\nOrigin: http://example.org\r\n\r\n') + session();
      }, /'Origin: http:\/\/example\.org'/],
      ['a first request that is not initialize',
        () => frames([['launch', launch], ['configurationDone', {}]]), /not an initialize request/]
    ];
    for (const [what, bytes, reason] of cases) {
      it(`closes ${what}`, async () => {
        const answer = await sendAndWaitForClose(listener.port, bytes(listener.port));
        assert.strictEqual(answer, '', `${what}: answered`);
        await refusedWithNothingRun(what, reason);
        await editorStillServed();
      });
    }

    // A page's script in Chromium, the browser the VS Code test drives: served from the
    // loopback by a server of the test's own, and opened from a file. Its fetch POST gets no
    // answer (the request fails), and reached the adapter, which ran nothing.
    for (const from of ['http', 'file']) {
      it(`closes a fetch POST from a page's script (${from})`, async () => {
        const page = `<!doctype html><title>kvodbg probe</title><script>
          fetch('http://127.0.0.1:${listener.port}/', { method: 'POST', body: ${JSON.stringify(session())} })
            .then((r) => { document.title = 'answered ' + r.status; },
                  (e) => { document.title = 'failed: ' + e.message; });
          </script>`;
        let server, browser;
        try {
          let url;
          if (from === 'http') {
            server = http.createServer((req, res) => {
              res.writeHead(200, { 'Content-Type': 'text/html' });
              res.end(page);
            });
            await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
            url = `http://127.0.0.1:${server.address().port}/`;
          } else {
            fs.writeFileSync(path.join(dir, 'probe.html'), page);
            url = `file://${path.join(dir, 'probe.html')}`;
          }
          browser = await launchBrowser();
          await browser.page.goto(url);
          await browser.page.waitForFunction(() => document.title !== 'kvodbg probe', null,
            { timeout: WAIT });
          assert.match(await browser.page.title(), /^failed: /);
        } finally {
          if (browser) await browser.close();
          if (server) server.close();
        }
        await refusedWithNothingRun(`a fetch from a ${from} page`, /'POST \/ HTTP\/1\.1'/);
        await editorStillServed();
      });
    }
  });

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
