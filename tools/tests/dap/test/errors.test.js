// What the adapter answers to what it cannot do: bad launch arguments, requests in the
// wrong state, breakpoints outside the script, messages that are no requests. Each is an
// error answer (or an unverified breakpoint), never a crash or a hang.
'use strict';
const {
  assert, fs, os, path, examples, startClient, stopClient, adapterTempDirs, eventAfter, stoppedAfter,
  refused, describeEach, topFrame
} = require('./support');

const main = path.join(examples, 'main.as');

describeEach('error answers', (transport) => {
  let dc;
  beforeEach(async () => {
    dc = await startClient({}, { transport });
    await dc.initializeRequest();
  });
  afterEach(() => stopClient(dc));

  it('refuses bad launch arguments and leaves nothing behind', async () => {
    const before = adapterTempDirs();
    const cases = [
      [{}, /program/],
      [{ program: 42 }, /program.*string/],
      [{ program: path.join(examples, 'missing.as') }, /missing\.as.*does not exist/],
      [{ program: main, host: '/nonexistent/host.exe' }, /host.*does not exist/],
      [{ program: main, stopOnEntry: 'yes' }, /stopOnEntry/]
    ];
    for (const [args, message] of cases) {
      const r = await refused(dc, () => dc.launchRequest(args));
      assert.match(r.message, message, JSON.stringify(args));
      assert.strictEqual(r.body.error.showUser, true, 'the launch configuration is the user\'s');
    }
    // A script whose include is missing cannot be instrumented.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-bad-'));
    try {
      fs.writeFileSync(path.join(dir, 'bad.as'), 'mes 1\r\n#include "nowhere.as"\r\n');
      await assert.rejects(dc.launchRequest({ program: path.join(dir, 'bad.as') }),
        /could not be instrumented/);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    // Nothing new stays (a session may remove what killed sessions left before it).
    assert.deepStrictEqual(adapterTempDirs().filter((d) => !before.includes(d)), [],
      'no output directory stays');
    // Nothing was left to stop a good launch.
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
  });

  it('refuses requests that make no sense in the current state', async () => {
    // [request, message, error id]; none of these is the user's doing, so none is shown.
    const before = [
      [() => dc.nextRequest({ threadId: 1 }), /launch/, 1004],
      [() => dc.stackTraceRequest({ threadId: 1 }), /launch/, 1004],
      [() => dc.customRequest('frobnicate'), /unsupported request 'frobnicate'/, 1003]
    ];
    const launched = [
      [() => dc.launchRequest({ program: main }), /already/, 1007],
      // Not stopped: the message clients know for the race of a request after a continue.
      [() => dc.continueRequest({ threadId: 1 }), /^notStopped$/, 1005],
      [() => dc.exceptionInfoRequest({ threadId: 1 }), /no exception/, 1010],
      // Values are read only while the script is paused.
      [() => dc.evaluateRequest({ expression: 'total' }), /^notStopped$/, 1005]
    ];
    const check = async ([send, message, id]) => {
      const r = await refused(dc, send);
      assert.match(r.message, message);
      assert.strictEqual(r.body.error.id, id, r.message);
      assert.strictEqual(r.body.error.showUser, false, r.message);
      assert.ok(r.body.error.format.length > 0);
    };
    for (const c of before) await check(c);
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    for (const c of launched) await check(c);
  });

  it('leaves a breakpoint outside the script unverified, with a reason', async () => {
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    const other = (await dc.setBreakpointsRequest({
      source: { path: path.join(examples, 'demo.cmd') }, breakpoints: [{ line: 1 }]
    })).body.breakpoints[0];
    assert.strictEqual(other.verified, false);
    assert.match(other.message, /not part of this script/);
    const refused = (await dc.setBreakpointsRequest({
      source: { path: main },
      breakpoints: [{ line: 3, hitCondition: 'often' }, { line: 27 }]
    })).body.breakpoints;
    assert.deepStrictEqual(refused.map((b) => b.verified), [false, false]);
    for (const b of refused) assert.ok(b.message.length > 0);
  });

  it('answers a message it cannot read with an error and goes on', async () => {
    const stream = dc.outputStream;
    stream.write('Content-Length: 9\r\n\r\n{not json');
    stream.write('Content-Type: nothing\r\n\r\n');
    const threads = await dc.threadsRequest();
    assert.deepStrictEqual(threads.body.threads.map((t) => t.id), [1]);
    const errors = dc.raw.filter((m) => m.type === 'response' && m.success === false);
    assert.strictEqual(errors.length, 2);
    for (const e of errors) assert.ok(e.message.length > 0);
  });

  it('keeps the host output off the protocol stream', async () => {
    // Every byte the adapter wrote was a framed message that parsed (the client throws on
    // anything else), and the host's lines came as output events.
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 8 }] });
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    const out = dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
    assert.strictEqual(out, 'adding 1 to 3\nadded 1\nadded 2\nadded 3\n');
  });

  // With "Script errors" on (the default) the host holds the failing line first: an exception
  // stop with the host's words, the line's values, and a continue that ends the script as it
  // would have; with it off, today's end at once. Either way the error reaches stderr.
  for (const filters of [undefined, []]) {
    it(`passes the host's error on under the source's name and line (${filters ? 'filter off' : 'stopping first'})`, async () => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-err-'));
      try {
        const script = path.join(dir, 'fails.as');
        fs.writeFileSync(script, '\tspins = 3\r\n\tmes "before"\r\n\treturn\r\n');
        await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script }));
        if (filters) await dc.setExceptionBreakpointsRequest({ filters });
        if (!filters) {
          const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
          assert.strictEqual(stop.reason, 'exception');
          assert.strictEqual(stop.text, 'return without gosub', 'the host\'s own words');
          const info = (await dc.exceptionInfoRequest({ threadId: 1 })).body;
          assert.strictEqual(info.exceptionId, 'script error');
          assert.ok(info.description.startsWith(stop.text), info.description);
          assert.match(info.description, /fails\.as:3: return\)$/);
          assert.strictEqual((await topFrame(dc)).line, 3);
          assert.strictEqual((await dc.evaluateRequest({ expression: 'spins', context: 'watch' })).body.result, '3');
          assert.ok(!dc.outputs.some((o) => o.category === 'stderr'), 'not yet: the host has not given up');
          await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
        } else {
          await eventAfter(dc, 'terminated', () => dc.configurationDoneRequest());
        }
        const errors = dc.outputs.filter((o) => o.category === 'stderr').map((o) => o.output);
        assert.ok(errors.some((e) => /^fails\.as\(3\): /.test(e)), JSON.stringify(dc.outputs));
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
