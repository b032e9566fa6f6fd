// Breakpoints the channel must place with care: a file included twice (one slot per copy,
// a stop in each), more breakpoints than the channel's 256 slots, and terminate.
'use strict';
const {
  assert, fs, os, path, startClient, stopClient, eventAfter, stoppedAfter, topFrame, until,
  privateHost, describeEach
} = require('./support');

describeEach('breakpoints and the channel', (transport) => {
  let dc, dir, host;
  beforeEach(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-bp-'));
    host = privateHost();
    dc = await startClient({}, { transport });
    await dc.initializeRequest();
  });
  afterEach(async () => {
    await stopClient(dc);
    host.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('stops in both copies of a file included twice', async () => {
    const main = path.join(dir, 'twice.as');
    const part = path.join(dir, 'part.as');
    fs.writeFileSync(main, '\tmes "start"\r\n#include "part.as"\r\n#include "part.as"\r\n\tend\r\n');
    fs.writeFileSync(part, '\tmes "in part"\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    const b = (await dc.setBreakpointsRequest({ source: { path: part }, breakpoints: [{ line: 1 }] }))
      .body.breakpoints[0];
    assert.strictEqual(b.verified, true);
    for (const action of [() => dc.configurationDoneRequest(), () => dc.continueRequest({ threadId: 1 })]) {
      const stop = await stoppedAfter(dc, action);
      assert.deepStrictEqual(stop.hitBreakpointIds, [b.id]);
      const frame = await topFrame(dc);
      assert.deepStrictEqual([frame.source.path, frame.line], [part, 1]);
    }
    const sources = (await dc.customRequest('loadedSources')).body.sources.map((s) => s.path);
    assert.deepStrictEqual(sources, [main, part], 'a file included twice is one source');
    const exited = dc.waitForEvent('exited');
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await exited).body.exitCode, 0, 'the script ended by its end');
  });

  it('leaves breakpoints beyond the 256 slots unverified', async () => {
    const main = path.join(dir, 'long.as');
    fs.writeFileSync(main, Array.from({ length: 300 }, (_, i) => `\tx = ${i}`).join('\r\n') + '\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    const lines = Array.from({ length: 300 }, (_, i) => ({ line: i + 1 }));
    const answer = (await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: lines }))
      .body.breakpoints;
    assert.strictEqual(answer.filter((b) => b.verified).length, 256);
    for (const b of answer.slice(256)) {
      assert.strictEqual(b.verified, false);
      assert.match(b.message, /256/);
    }
    // Replacing them gives the slots back.
    const again = (await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: lines.slice(250) }))
      .body.breakpoints;
    assert.ok(again.every((b) => b.verified));
  });

  it('ends the host on terminate', async () => {
    const main = path.join(dir, 'spin.as');
    fs.writeFileSync(main, '\trepeat\r\n\t\twait 1\r\n\tloop\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main, host: host.path }));
    await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [{ line: 2 }] });
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.ok(host.running());
    await eventAfter(dc, 'terminated', () => dc.terminateRequest());
    await until('the host to be gone', () => !host.running());
    await assert.rejects(dc.continueRequest({ threadId: 1 }), /notStopped/);
  });
});
