// Version 2 of the values convention through the real adapter and kvorun under Wine, on
// fixtures/typed.as: an array expanded page by page and an element set that the next line
// sees, reals and texts as the language prints them, a logpoint's line in its place among
// the host's output with no stop, a watchpoint with both values, breakpoints changed while
// the script runs; and a host of version 1 (value_test_host) that keeps the adapter's own
// decisions at a pause.
'use strict';
const {
  assert, fs, os, path, bin, startClient, stopClient, eventAfter, stoppedAfter, topFrame, describeEach, until
} = require('./support');

const script = path.resolve(__dirname, '..', 'fixtures', 'typed.as');
const editor = { adapterID: 'kvodebug', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path',
  supportsVariableType: true, supportsVariablePaging: true };

async function launchWith(dc, breakpoints, launch = {}) {
  await dc.initializeRequest(editor);
  await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script, ...launch }));
  return (await dc.setBreakpointsRequest({ source: { path: script }, breakpoints })).body.breakpoints;
}

async function globals(dc) {
  return (await dc.variablesRequest({ variablesReference: 1 })).body.variables;
}

const named = (list, name) => list.find((v) => v.name === name);
const pairs = (list) => list.map((v) => [v.name, v.value]);

describeEach('values of version 2 through the host', (transport) => {
  let dc;
  afterEach(async () => stopClient(dc));

  it('expands an array page by page, sets an element the next line sees, and shows reals and texts', async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 11 }]);
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    const list = await globals(dc);
    const a = named(list, 'a');
    assert.deepStrictEqual([a.value, a.indexedVariables, a.evaluateName], ['int(1000)', 1000, 'a']);
    assert.ok(a.variablesReference > 0);
    assert.deepStrictEqual([named(list, 'x').value, named(list, 'x').type], ['0.250000', 'double']);
    assert.strictEqual(named(list, 't').value, '"say \\"hi\\""');
    assert.strictEqual(named(list, 'r').value, 'double(2)');

    // Pages as VS Code asks them: 100 at a time, the last one short.
    const page = (start, count) => dc.variablesRequest({ variablesReference: a.variablesReference,
      filter: 'indexed', start, count }).then((r) => r.body.variables);
    const second = await page(100, 100);
    assert.strictEqual(second.length, 100);
    assert.deepStrictEqual([second[0].name, second[0].value, second[0].evaluateName], ['a(100)', '200', 'a(100)']);
    assert.deepStrictEqual(pairs(await page(998, 100)), [['a(998)', '1996'], ['a(999)', '1998']]);
    const r = named(list, 'r');
    assert.deepStrictEqual(pairs((await dc.variablesRequest({ variablesReference: r.variablesReference })).body.variables),
      [['r(0)', '0.000000'], ['r(1)', '2.500000']]);

    const set = await dc.setVariableRequest({ variablesReference: a.variablesReference, name: 'a(3)', value: '70 + 7' });
    assert.strictEqual(set.body.value, '77');
    assert.strictEqual((await dc.evaluateRequest({ expression: 'a(3)', context: 'hover' })).body.result, '77');
    const watched = (await dc.evaluateRequest({ expression: 'a', context: 'watch' })).body;
    assert.deepStrictEqual([watched.result, watched.indexedVariables], ['int(1000)', 1000]);
    await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 12);
    await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.ok(dc.outputs.some((o) => o.category === 'stdout' && o.output === 'a(3) = 77\n'),
      JSON.stringify(dc.outputs));
  });

  it("puts a logpoint's line in its place among the host's output, without a stop", async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 12, logMessage: 'a(3) is {a(3)}, {{x}} is {x}' }, { line: 17 }]);
    let stops = 0;
    dc.on('stopped', () => { stops += 1; });
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stops, 1, 'only the breakpoint on line 17');
    assert.strictEqual((await topFrame(dc)).line, 17);
    const shown = dc.outputs.filter((o) => o.category !== 'telemetry').map((o) => `${o.category}: ${o.output}`);
    assert.deepStrictEqual(shown, ['stdout: before\n', 'console: a(3) is 6, {x} is 0.250000\n', 'stdout: a(3) = 6\n']);
    assert.ok(!shown.some((o) => o.includes('kvodebug-log')), 'the marker never shows');
  });

  it('stops at the line after a watched variable changed, with both values', async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 14 }]);
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    const info = (await dc.dataBreakpointInfoRequest({ variablesReference: 1, name: 'total' })).body;
    assert.deepStrictEqual([info.dataId, info.accessTypes], ['total', ['write']]);
    const refused = (await dc.dataBreakpointInfoRequest({ variablesReference: 1, name: 'a' })).body;
    assert.strictEqual(refused.dataId, null);
    assert.match(refused.description, /array/);
    const set = (await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'total', accessType: 'write' }] })).body;
    assert.strictEqual(set.breakpoints[0].verified, true);
    await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [] });

    // a(0) adds nothing; a(1) makes the first change.
    const stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'data breakpoint');
    assert.deepStrictEqual(stop.hitBreakpointIds, [set.breakpoints[0].id]);
    assert.strictEqual(stop.text, 'total changed from 0 to 2');
    assert.strictEqual((await topFrame(dc)).line, 16, 'the line after the one that changed it');
    assert.strictEqual((await dc.evaluateRequest({ expression: 'cnt', context: 'watch' })).body.result, '1');

    await dc.setDataBreakpointsRequest({ breakpoints: [] });
    await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [{ line: 17 }] });
    await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 17);
  });

  it('decides breakpoints changed while the script runs from its next line on', async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 18 }]);
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [] });
    await dc.continueRequest({ threadId: 1 });
    for (const floor of [20, 60]) {
      // Set while it spins: the host takes it at its next line.
      const stop = await stoppedAfter(dc, () => dc.setBreakpointsRequest({
        source: { path: script }, breakpoints: [{ line: 20, condition: `n >= ${floor}` }]
      }));
      assert.strictEqual(stop.reason, 'breakpoint');
      assert.strictEqual(stop.hitBreakpointIds.length, 1);
      const n = Number((await dc.evaluateRequest({ expression: 'n', context: 'watch' })).body.result);
      assert.ok(n >= floor, `stopped with n = ${n}`);
      // Cleared at the stop: the next run goes on until the next one is set.
      await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [] });
      await dc.continueRequest({ threadId: 1 });
    }
  });
});

describeEach('a host of version 1', (transport) => {
  let dc, dir;
  afterEach(async () => {
    await stopClient(dc);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  // value_test_host reports lines 1 to 3 and answers its variables depth and line.
  it("keeps the adapter's own decisions: conditions and logpoints at a pause, no watches", async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-v1-'));
    const three = path.join(dir, 'three.as');
    fs.writeFileSync(three, '\ta = 1\r\n\tb = 2\r\n\tc = 3\r\n');
    dc = await startClient({ KVO_TEST_HOST_VERSION: '1' }, { transport });
    await dc.initializeRequest(editor);
    await eventAfter(dc, 'initialized', () =>
      dc.launchRequest({ program: three, host: path.join(bin, 'value_test_host.exe') }));
    const bps = (await dc.setBreakpointsRequest({ source: { path: three },
      breakpoints: [{ line: 1, condition: 'line' }, { line: 2, condition: 'line' }, { line: 3, logMessage: 'at {line}, {depth} deep' }] })).body.breakpoints;
    const changes = [];
    dc.on('capabilities', (e) => changes.push(e.body.capabilities));
    const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.deepStrictEqual([stop.reason, stop.hitBreakpointIds], ['breakpoint', [bps[1].id]]);
    assert.strictEqual((await topFrame(dc)).line, 2);
    assert.deepStrictEqual(changes, [{ supportsDataBreakpoints: false }]);
    const info = (await dc.dataBreakpointInfoRequest({ variablesReference: 1, name: 'line' })).body;
    assert.strictEqual(info.dataId, null);
    assert.match(info.description, /version 1/);
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    await until('the logpoint', () => dc.outputs.some((o) => o.category === 'console'));
    assert.deepStrictEqual(dc.outputs.filter((o) => o.category === 'console').map((o) => o.output), ['at 2, 1 deep\n']);
  });
});
