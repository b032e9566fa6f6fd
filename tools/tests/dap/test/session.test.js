// A debugging session of examples/main.as through the real adapter under Wine: breakpoints
// in both files, a hit condition and a logpoint, stepIn into the include, stepOut back,
// next over the gosub, the division by zero, the host's output as output events, and the end
// leaving no host process; and a pause of a loop that runs until it is paused.
'use strict';
const {
  assert, fs, path, examples, startClient, stopClient, adapterTempDirs, eventAfter, stoppedAfter, topFrame, until, privateHost,
  expectTimeline, describeEach, spinScript, runPastLine
} = require('./support');

const main = path.join(examples, 'main.as');
const util = path.join(examples, 'util.as');

describeEach('a session over examples/main.as', (transport) => {
  let dc, host;
  beforeEach(async () => {
    host = privateHost();
    dc = await startClient({}, { transport });
  });
  afterEach(async () => {
    await stopClient(dc);
    host.remove();
  });

  it('stops, steps and reports the exception as an editor sees it', async () => {
    const tempBefore = adapterTempDirs();
    const caps = (await dc.initializeRequest()).body;
    assert.strictEqual(caps.supportsConfigurationDoneRequest, true);
    for (const c of ['supportsConditionalBreakpoints', 'supportsSetVariable', 'supportsEvaluateForHovers'])
      assert.strictEqual(caps[c], true, c);
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: main, host: host.path }));
    assert.strictEqual(adapterTempDirs().length, tempBefore.length + 1, 'a fresh output directory');

    const locations = await dc.customRequest('breakpointLocations', {
      source: { path: util }, line: 1, endLine: 6
    });
    // Not the comment of line 1 nor the label alone of line 2: they do nothing.
    assert.deepStrictEqual(locations.body.breakpoints.map((b) => b.line), [3, 4, 5, 6]);
    const inMain = (await dc.setBreakpointsRequest({
      source: { path: main }, breakpoints: [{ line: 6 }]
    })).body.breakpoints;
    const inUtil = (await dc.setBreakpointsRequest({
      source: { path: util },
      breakpoints: [{ line: 3, logMessage: 'about to add' }, { line: 5, hitCondition: '==2' }]
    })).body.breakpoints;
    for (const b of [...inMain, ...inUtil]) assert.strictEqual(b.verified, true, JSON.stringify(b));
    assert.strictEqual(inUtil[1].source.path, util);

    // Pass 1: the breakpoint on the gosub, a step into util.as, a step out back.
    let stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stop.reason, 'breakpoint');
    assert.deepStrictEqual(stop.hitBreakpointIds, [inMain[0].id]);
    assert.strictEqual(stop.threadId, 1);
    assert.strictEqual(stop.allThreadsStopped, true);
    let frame = await topFrame(dc);
    assert.deepStrictEqual([frame.source.path, frame.line, frame.column, frame.name],
      [main, 6, 1, 'main']);
    assert.deepStrictEqual((await dc.scopesRequest({ frameId: frame.id })).body.scopes.map((s) => s.name),
      ['Globals']);
    assert.deepStrictEqual((await dc.threadsRequest()).body.threads.map((t) => t.id), [1]);
    assert.ok(dc.outputs.some((o) => o.category === 'stdout' && o.output === 'adding 1 to 3\n'),
      'the host output before the stop came first');

    stop = await stoppedAfter(dc, () => dc.stepInRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'step');
    frame = await topFrame(dc);
    assert.deepStrictEqual([frame.source.path, frame.source.name, frame.line, frame.name],
      [util, 'util.as', 3, '*add']); // past the label's own line, on the first statement

    stop = await stoppedAfter(dc, () => dc.stepOutRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'step');
    frame = await topFrame(dc);
    assert.deepStrictEqual([frame.source.path, frame.line], [main, 7]);
    const log = dc.outputs.filter((o) => o.category === 'console');
    assert.deepStrictEqual(log.map((o) => o.output), ['about to add\n'], 'the logpoint printed');
    assert.ok(dc.outputs.some((o) => o.output === 'added 1\n'));

    // Pass 2: next over the gosub stops at the breakpoint on the way (its second hit).
    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'breakpoint');
    stop = await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'breakpoint');
    assert.deepStrictEqual(stop.hitBreakpointIds, [inUtil[1].id]);
    frame = await topFrame(dc);
    assert.deepStrictEqual([frame.source.path, frame.line], [util, 5]);

    // Pass 3: the hit condition no longer holds, so next runs the whole subroutine.
    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'breakpoint');
    stop = await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'step');
    frame = await topFrame(dc);
    assert.deepStrictEqual([frame.source.path, frame.line], [main, 7]);
    assert.strictEqual(dc.outputs.filter((o) => o.category === 'console').length, 3);

    // Into the spin loop (its fifth pass), then a pause while it runs.
    await dc.setBreakpointsRequest({ source: { path: util }, breakpoints: [] });
    await dc.setBreakpointsRequest({
      source: { path: main }, breakpoints: [{ line: 16, hitCondition: '==5' }]
    });
    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 16);
    await dc.setBreakpointsRequest({ source: { path: main }, breakpoints: [] });

    // The division by zero, once the loop has run out: the host holds the faulting line, so
    // its values are there beside the plug-in's record of the exception.
    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'exception');
    assert.strictEqual(stop.text, 'Divide By Zero');
    frame = await topFrame(dc);
    assert.deepStrictEqual([frame.line, frame.name], [22, 'main']);
    assert.strictEqual((await dc.evaluateRequest({ expression: 'divisor', context: 'hover' })).body.result, '0');
    const info = (await dc.exceptionInfoRequest({ threadId: 1 })).body;
    assert.strictEqual(info.exceptionId, '0xC0000094');
    assert.strictEqual(info.breakMode, 'unhandled');
    assert.match(info.description, /^Divide By Zero at 0x[0-9a-f]{8}$/);
    // The same report in the debug console, after what the host wrote before it.
    const reported = dc.outputs.findIndex((o) => o.category === 'console' && /^Exception/.test(o.output));
    assert.ok(reported >= 0, 'the exception is in the console');
    assert.strictEqual(dc.outputs[reported].output,
      `Exception: ${info.description}\n  last line main.as:22: result = total / divisor\n`);
    assert.ok(dc.outputs.findIndex((o) => o.output === 'dividing by 0\n') < reported);

    const sources = (await dc.customRequest('loadedSources')).body.sources;
    assert.deepStrictEqual(sources.map((s) => s.path), [main, util]);

    // The next continue lets the host end of it.
    const exited = dc.waitForEvent('exited');
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await exited).body.exitCode, 0xC0000094);
    const stdout = dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
    assert.strictEqual(stdout,
      'adding 1 to 3\nadded 1\nadded 2\nadded 3\ntotal = 6\nthe sum is right\n' +
      'spins = 300\ndividing by 0\n');

    await dc.disconnectRequest();
    await until('the host to be gone', () => !host.running());
    assert.deepStrictEqual(adapterTempDirs(), tempBefore, 'the output directory was removed');
  });

  it('takes Windows paths and answers in them', async () => {
    const winMain = 'Z:' + main.replace(/\//g, '\\');
    await dc.initializeRequest();
    await eventAfter(dc, 'initialized', () =>
      dc.launchRequest({ program: winMain, stopOnEntry: true }));
    const b = (await dc.setBreakpointsRequest({
      source: { path: 'Z:' + util.replace(/\//g, '\\') }, breakpoints: [{ line: 4 }]
    })).body.breakpoints[0];
    assert.strictEqual(b.verified, true);
    const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stop.reason, 'entry');
    const frame = await topFrame(dc);
    assert.strictEqual(frame.source.path.toLowerCase(), winMain.toLowerCase());
    assert.strictEqual(frame.line, 1);
    await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.match((await topFrame(dc)).source.path, /^Z:\\.*\\util\.as$/i);
  });

  // A loop without end, so that the script is still in it when the pause arrives however
  // slowly the machine runs; stopped once on its first line and let go again, it is in the
  // loop when the pause is asked for.
  it('pauses a running loop', async () => {
    const spin = spinScript(host.dir);
    await runPastLine(dc, spin, 3, { host: host.path });
    await assert.rejects(dc.nextRequest({ threadId: 1 }), /notStopped/, 'next while running');
    const stop = await stoppedAfter(dc, () => dc.pauseRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'pause');
    const frame = await topFrame(dc);
    assert.strictEqual(frame.source.path, spin);
    assert.ok(frame.line >= 2 && frame.line <= 5, `paused in the loop, at ${frame.line}`);
    await dc.disconnectRequest();
    await until('the host to be gone', () => !host.running());
  });

  // The whole exchange of a short session in order, each response to its request by seq
  // and every message of the adapter numbered one after the other.
  it('answers a session from launch to disconnect in order', async () => {
    const script = path.join(host.dir, 'short.as');
    // One line of output on each stretch the host runs, so that each is one output event
    // however the host's writes and the adapter's reads fall.
    fs.writeFileSync(script, '\tn = 1\r\n\tmes "one"\r\n\tmes "two"\r\n');
    await dc.initializeRequest();
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script, host: host.path,
      stopOnEntry: true }));
    await dc.setBreakpointsRequest({ source: { path: script }, breakpoints: [{ line: 3 }] });
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    await dc.stackTraceRequest({ threadId: 1, startFrame: 0, levels: 20 });
    let stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'breakpoint');
    const exited = dc.waitForEvent('exited');
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await exited).body.exitCode, 0);
    await dc.disconnectRequest();
    expectTimeline(dc, 0, [
      '-> initialize', '<- initialize',
      '-> launch', '<- launch', 'event initialized',
      '-> setBreakpoints', '<- setBreakpoints',
      '-> configurationDone', '<- configurationDone', 'event stopped',
      '-> stackTrace', '<- stackTrace',
      '-> continue', '<- continue', 'event output', 'event stopped',
      '-> continue', '<- continue', 'event output', 'event exited', 'event terminated',
      '-> disconnect', '<- disconnect'
    ]);
    const outputs = dc.raw.filter((m) => m.event === 'output').map((m) => m.body.output);
    assert.deepStrictEqual(outputs, ['one\n', 'two\n']);
    await until('the host to be gone', () => !host.running());
  });

  it('ends a running host on disconnect', async () => {
    await runPastLine(dc, main, 16, { host: host.path });
    assert.ok(host.running(), 'the host runs its loop');
    await dc.disconnectRequest();
    await until('the host to be gone', () => !host.running());
  });
});
