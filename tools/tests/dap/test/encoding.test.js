// A script with Japanese file names and text on a Japanese system (the ANSI code page is
// Shift_JIS): what the editor sees is UTF-8, what the plug-in and the host see is
// Shift_JIS, and no message is invalid JSON.
'use strict';
const {
  assert, fs, os, path, startClient, stopClient, eventAfter, stoppedAfter, topFrame, describeEach
} = require('./support');

// Shift_JIS bytes of the texts the script holds.
const sjis = {
  hello: Buffer.from([0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd]), // こんにちは
  part: Buffer.from([0x95, 0x94, 0x95, 0x69]) // 部品
};

describeEach('non-ASCII names and text', (transport) => {
  let dc, dir;
  beforeEach(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-sjis-'));
    const crlf = Buffer.from('\r\n');
    fs.writeFileSync(path.join(dir, '日本.as'), Buffer.concat([
      Buffer.from('\tmes "'), sjis.hello, Buffer.from('"'), crlf,
      Buffer.from('\tgosub *greet'), crlf,
      Buffer.from('\tend'), crlf,
      Buffer.from('#include "'), sjis.part, Buffer.from('.as"'), crlf]));
    fs.writeFileSync(path.join(dir, '部品.as'), Buffer.concat([
      Buffer.from('*greet'), crlf,
      Buffer.from('\tmes "'), sjis.part, Buffer.from('"'), crlf,
      Buffer.from('\treturn'), crlf]));
    dc = await startClient({ LC_ALL: 'ja_JP.UTF-8' }, { transport });
  });
  afterEach(async () => {
    await stopClient(dc);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('shows them in UTF-8 and finds the files the client names in UTF-8', async () => {
    const main = path.join(dir, '日本.as');
    const part = path.join(dir, '部品.as');
    await dc.initializeRequest({ adapterID: 'kvodebug', linesStartAt1: true, columnsStartAt1: true,
      pathFormat: 'path', supportsVariableType: true });
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main, stopOnEntry: true }));
    const b = (await dc.setBreakpointsRequest({ source: { path: part }, breakpoints: [{ line: 2 }] }))
      .body.breakpoints[0];
    assert.strictEqual(b.verified, true, b.message);
    assert.deepStrictEqual([b.source.name, b.source.path], ['部品.as', part]);
    const sources = (await dc.customRequest('loadedSources')).body.sources;
    assert.deepStrictEqual(sources.map((s) => [s.name, s.path]), [['日本.as', main], ['部品.as', part]]);

    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    let frame = await topFrame(dc);
    assert.deepStrictEqual([frame.name, frame.source.name, frame.source.path],
      ['main', '日本.as', main]);
    const stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'breakpoint');
    const stack = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
    assert.deepStrictEqual(stack.map((f) => [f.name, f.source.path, f.line]),
      [['*greet', part, 2], ['main', main, 2]]);
    // An expression goes to the host in Shift_JIS and its value comes back in UTF-8.
    const value = (await dc.evaluateRequest({ expression: '"部品" + 7', context: 'repl' })).body;
    assert.deepStrictEqual([value.result, value.type], ['"部品7"', 'str']);
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    const out = dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
    assert.strictEqual(out, 'こんにちは\n部品\n');
  });
});
