// The protocol's edges, as a probe of the adapter met them: a program named by a relative
// path, a frame over the size limit, stack slices, requests the state refuses, and pauses
// sent without waiting for their answers.
'use strict';
const {
  assert, fs, os, path, startClient, stopClient, eventAfter, stoppedAfter, topFrame, refused,
  privateHost, until, describeEach, spinScript, runPastLine
} = require('./support');

describeEach('the protocol\'s edges', (transport) => {
  let dc, dir, host;
  beforeEach(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-edge-'));
    host = privateHost();
  });
  afterEach(async () => {
    await stopClient(dc);
    host.remove();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // The editor runs on the Unix side: a relative program is resolved against the adapter's
  // working directory and every path comes back as a Unix path it can open.
  it('reports a relative program\'s files as Unix paths', async () => {
    fs.mkdirSync(path.join(dir, 'scripts'));
    const main = path.join(dir, 'scripts', 'loop.as');
    const part = path.join(dir, 'scripts', 'part.as');
    fs.writeFileSync(main, '\tmes "start"\r\n#include "part.as"\r\n\tend\r\n');
    fs.writeFileSync(part, '\tmes "in part"\r\n');
    for (const program of ['scripts/loop.as', path.join('scripts', '.', 'loop.as')]) {
      dc = await startClient({}, { cwd: dir, transport });
      await dc.initializeRequest();
      await eventAfter(dc, 'initialized', () => dc.launchRequest({ program, stopOnEntry: true }));
      const b = (await dc.setBreakpointsRequest({ source: { path: part },
        breakpoints: [{ line: 1 }] })).body.breakpoints[0];
      assert.strictEqual(b.verified, true, b.message);
      assert.strictEqual(b.source.path, part);
      const sources = (await dc.customRequest('loadedSources')).body.sources.map((s) => s.path);
      assert.deepStrictEqual(sources, [main, part]);
      await stoppedAfter(dc, () => dc.configurationDoneRequest());
      assert.strictEqual((await topFrame(dc)).source.path, main);
      await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
      assert.strictEqual((await topFrame(dc)).source.path, part);
      await stopClient(dc);
      dc = undefined;
    }
  });

  // A body longer than the adapter takes (64 MB) is skipped, not read as headers: its bytes
  // here look like requests, and none of them may be answered.
  it('skips a frame over the size limit and stays in step', async () => {
    dc = await startClient({}, { transport });
    await dc.initializeRequest();
    const fake = '{"seq":999,"type":"request","command":"threads"}';
    const frame = `Content-Length: ${fake.length}\r\n\r\n${fake}`;
    const size = (64 << 20) + 1;
    const body = Buffer.alloc(size, ' ');
    for (let at = 0; at + frame.length <= size; at += 4096) body.write(frame, at);
    dc.outputStream.write(`Content-Length: ${size}\r\n\r\n`);
    dc.outputStream.write(body);
    const threads = await dc.threadsRequest();
    assert.deepStrictEqual(threads.body.threads.map((t) => t.id), [1]);
    const refusedFrame = dc.raw.filter((m) => m.type === 'response' && !m.success);
    assert.strictEqual(refusedFrame.length, 1, JSON.stringify(refusedFrame));
    assert.match(refusedFrame[0].message, /over the limit/);
    assert.strictEqual(refusedFrame[0].request_seq, 0);
    assert.ok(!dc.raw.some((m) => m.request_seq === 999), 'nothing of the body was read');
    await dc.disconnectRequest();
  });

  it('answers stackTrace slices and refusals for what they are', async () => {
    dc = await startClient({}, { transport });
    await dc.initializeRequest();
    const unknown = await refused(dc, () => dc.customRequest('frobnicate'));
    assert.match(unknown.message, /unsupported request 'frobnicate'/);
    const script = path.join(dir, 'two.as');
    fs.writeFileSync(script, '\tmes 1\r\n\tmes 2\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script,
      stopOnEntry: true }));
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    const slices = [[{}, 1], [{ startFrame: 0, levels: 1 }, 1], [{ startFrame: 1 }, 0],
      [{ startFrame: 1, levels: 5 }, 0], [{ levels: 20 }, 1]];
    for (const [slice, frames] of slices) {
      const r = (await dc.stackTraceRequest({ threadId: 1, ...slice })).body;
      assert.strictEqual(r.stackFrames.length, frames, JSON.stringify(slice));
      assert.strictEqual(r.totalFrames, 1);
    }
    await eventAfter(dc, 'terminated', () => dc.terminateRequest());
    const late = await refused(dc, () => dc.configurationDoneRequest());
    assert.match(late.message, /has ended/);
  });

  // 200 pauses without waiting: every one is answered; those the adapter took while the
  // script ran make one stop together, and any that came once it had stopped are refused,
  // quietly. The next pause is a stop of its own, with nothing left over from the 200.
  it('merges pauses sent while one is pending into one stop', async () => {
    dc = await startClient({}, { transport });
    await runPastLine(dc, spinScript(dir), 3, { host: host.path });
    const stops = [];
    dc.on('stopped', (e) => stops.push(e.body));
    const first = dc.waitForEvent('stopped');
    const mark = dc.raw.length;
    await Promise.allSettled(Array.from({ length: 200 }, () => dc.pauseRequest({ threadId: 1 })));
    assert.strictEqual((await first).body.reason, 'pause');
    const answers = dc.raw.slice(mark).filter((m) => m.type === 'response');
    assert.strictEqual(answers.length, 200);
    const stopAt = dc.raw.findIndex((m, i) => i >= mark && m.event === 'stopped');
    for (const [i, a] of answers.entries()) {
      const after = dc.raw.indexOf(a) > stopAt;
      // Taken while it ran, or refused once it had stopped: never the other way round.
      assert.strictEqual(a.success, !after, `pause ${i}: ${a.message}`);
      if (!a.success) {
        assert.strictEqual(a.body.error.id, 1006, a.message);
        assert.strictEqual(a.body.error.showUser, false);
      }
    }
    assert.ok(answers[0].success, 'the first pause was taken');
    await dc.continueRequest({ threadId: 1 });
    await stoppedAfter(dc, () => dc.pauseRequest({ threadId: 1 }));
    assert.deepStrictEqual(stops.map((s) => s.reason), ['pause', 'pause']);
    await dc.disconnectRequest();
    await until('the host to be gone', () => !host.running());
  });
});
