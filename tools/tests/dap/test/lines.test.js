// Lines as the sources have them, through the adapter as through kvodbg (one session core):
// a line of more than 1999 bytes takes several line indexes, yet a breakpoint after it
// stops on its line and the frame shows that line; the host's error lines name the
// source, not the instrumented copy that is gone after the session.
'use strict';
const {
  assert, fs, os, path, startClient, stopClient, eventAfter, stoppedAfter, topFrame, describeEach
} = require('./support');

describeEach('lines as the sources have them', (transport) => {
  let dc;
  let dir;
  beforeEach(async () => {
    dc = await startClient({}, { transport });
    await dc.initializeRequest();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-lines-'));
  });
  afterEach(async () => {
    await stopClient(dc);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('stops on the line after a line of 3000 bytes, with a warning', async () => {
    const main = path.join(dir, 'long.as');
    fs.writeFileSync(main, ';' + 'z'.repeat(3000) + '\r\nmes 2\r\nmes 3\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    const bp = (await dc.setBreakpointsRequest({
      source: { path: main }, breakpoints: [{ line: 2 }]
    })).body.breakpoints[0];
    assert.strictEqual(bp.verified, true);
    assert.strictEqual(bp.line, 2);
    const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stop.reason, 'breakpoint');
    assert.strictEqual((await topFrame(dc)).line, 2);
    const said = dc.outputs.map((o) => o.output).join('');
    assert.match(said, /long\.as:1 is longer than 1999 bytes/);
  });

  it('places breakpoints where kvodbg does around a NUL byte and a directive', async () => {
    // The NUL ends line 1's text there, so the directive joins it (the copy has the
    // lines the client sees); line 2 runs, the include line 3 does not and moves on.
    const main = path.join(dir, 'joined.as');
    fs.writeFileSync(main, Buffer.concat([Buffer.from('a = 1 ; x'), Buffer.from([0]),
      Buffer.from('lost\r\n#define Y 1\r\nmes 3\r\n#include "part.as"\r\nmes 5\r\n')]));
    fs.writeFileSync(path.join(dir, 'part.as'), 'mes 4\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    const bps = (await dc.setBreakpointsRequest({
      source: { path: main }, breakpoints: [{ line: 2 }, { line: 3 }]
    })).body.breakpoints;
    assert.deepStrictEqual(bps.map((b) => [b.verified, b.line]), [[true, 2], [true, 4]]);
    const locations = (await dc.customRequest('breakpointLocations',
      { source: { path: main }, line: 1, endLine: 4 })).body.breakpoints.map((b) => b.line);
    assert.deepStrictEqual(locations, [1, 2, 4]);
    let stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stop.reason, 'breakpoint');
    assert.strictEqual((await topFrame(dc)).line, 2);
    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 4);
  });

  it('names the source and its line in the host\'s errors', async () => {
    const main = path.join(dir, 'bad.as');
    fs.writeFileSync(main, 'mes 1\r\nfoo\r\n');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main }));
    await eventAfter(dc, 'terminated', () => dc.configurationDoneRequest());
    const said = dc.outputs.map((o) => o.output).join('');
    assert.match(said, /bad\.as\(2\): unknown statement 'foo'/);
    assert.doesNotMatch(said, /\.ds\(/);
  });
});
