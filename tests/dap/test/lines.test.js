// Lines as the sources have them, through the adapter as through kvodbg (one session core):
// a line of more than 1999 bytes takes several line indexes, yet a breakpoint after it
// stops on its line and the frame shows that line; the host's error lines name the
// source, not the instrumented copy that is gone after the session.
'use strict';
const { assert, fs, os, path, startClient, stopClient, eventAfter, stoppedAfter, topFrame } =
  require('./support');

describe('lines as the sources have them', function () {
  let dc;
  let dir;
  beforeEach(async () => {
    dc = await startClient();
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
