// The script's values through the real adapter and kvorun under Wine, on fixtures/values.as:
// the Globals scope paged and the Loops scope, evaluate for watch, hover and the console and
// its errors, a variable set and seen by the next line, conditions with hit conditions and
// one that fails, logpoints' {expressions}, a frame per gosub level, next and stepOut on the
// host's levels where the script's text guesses wrong, and a host that does not inspect
// (kvorun with KVORUN_INSPECTION=off).
'use strict';
const {
  assert, path, bin, startClient, stopClient, eventAfter, stoppedAfter, topFrame, refused,
  expectTimeline, describeEach
} = require('./support');

const script = path.resolve(__dirname, '..', 'fixtures', 'values.as');

// What an editor says of itself: it shows a value's type.
const editor = { adapterID: 'kvodebug', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path', supportsVariableType: true };

// Launched with these breakpoints on values.as: their answers.
async function launchWith(dc, breakpoints) {
  await dc.initializeRequest(editor);
  await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script }));
  return (await dc.setBreakpointsRequest({ source: { path: script }, breakpoints })).body.breakpoints;
}

async function frames(dc, args = {}) {
  return (await dc.stackTraceRequest({ threadId: 1, ...args })).body;
}

const described = (list) => list.map((f) => `${f.name} @${f.line}`);
const pairs = (variables) => variables.map((v) => [v.name, v.value]);

async function evaluated(dc, expression, context) {
  return (await dc.evaluateRequest({ expression, context })).body;
}

describeEach('values shown through the host', (transport) => {
  let dc;
  afterEach(async () => stopClient(dc));

  it('shows the globals paged, each open loop and a frame per gosub level', async () => {
    dc = await startClient({}, { transport });
    const bps = await launchWith(dc, [{ line: 8, condition: 'spins = 4' }, { line: 25 }]);
    assert.deepStrictEqual(bps.map((b) => b.verified), [true, true]);

    let stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.deepStrictEqual(stop.hitBreakpointIds, [bps[0].id]);
    const scopes = (await dc.scopesRequest({ frameId: (await topFrame(dc)).id })).body.scopes;
    assert.deepStrictEqual(scopes.map((s) => [s.name, s.namedVariables]), [['Globals', 5]]);
    const globals = scopes[0].variablesReference;
    const all = (await dc.variablesRequest({ variablesReference: globals })).body.variables;
    // The fifth pass: the inner loop's second pass, the outer's second; their place in the type.
    assert.deepStrictEqual(pairs(all),
      [['cnt', '1'], ['cnt (outer)', '1'], ['flag', '0'], ['spins', '4'], ['total', '0']]);
    assert.deepStrictEqual(all.map((v) => v.type),
      ['repeat 3 at values.as:7', 'repeat 2 at values.as:6', 'int', 'int', 'int']);
    for (const [start, count, names] of [[3, 1, ['spins']], [4, 5, ['total']], [5, 1, []]]) {
      const page = (await dc.variablesRequest({ variablesReference: globals, start, count })).body.variables;
      assert.deepStrictEqual(page.map((v) => v.name), names, `start ${start} count ${count}`);
    }
    assert.deepStrictEqual(described((await frames(dc)).stackFrames), ['main @8']);

    stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.deepStrictEqual(stop.hitBreakpointIds, [bps[1].id]);
    const stack = await frames(dc);
    assert.strictEqual(stack.totalFrames, 4);
    assert.deepStrictEqual(described(stack.stackFrames),
      ['*inner @25', '*middle @22', '*outer @19', 'main @11']);
    for (const f of stack.stackFrames) assert.strictEqual(f.source.path, script);
    const slice = await frames(dc, { startFrame: 1, levels: 2 });
    assert.deepStrictEqual(described(slice.stackFrames), ['*middle @22', '*outer @19']);
    assert.strictEqual(slice.totalFrames, 4);
    // Every frame shows the same scopes: the language has only globals.
    const outer = (await dc.scopesRequest({ frameId: stack.stackFrames[3].id })).body.scopes;
    assert.deepStrictEqual(outer.map((s) => [s.name, s.namedVariables]), [['Globals', 3]]);
  });

  it('evaluates for watch, hover and the console, sets a variable the next line sees, and interpolates a logpoint', async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 25 },
      { line: 26, logMessage: 'inner: total={total}, {{braces}}, {total / 0}, str={"a" + spins}' }]);
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.deepStrictEqual(await evaluated(dc, 'spins * 2', 'watch'), { result: '12', type: 'int', variablesReference: 0 });
    assert.strictEqual((await evaluated(dc, 'total', 'hover')).result, '0');
    assert.deepStrictEqual(await evaluated(dc, '"s=" + spins', 'repl'), { result: '"s=6"', type: 'str', variablesReference: 0 });
    // A keyword is no value (a hover on it shows none), nor is a statement typed into the
    // console; a character the system's code page cannot write is refused as the expression.
    for (const [expression, context, message] of [['spins +', 'watch', /expression/],
      ['spins +', 'hover', /expression/], ['total / 0', 'repl', /^division by zero$/],
      ['repeat', 'hover', /^'repeat' is a statement, not a value$/],
      ['gosub *outer', 'repl', /^'gosub' is a statement, not a value$/],
      ['"\u65e5" + spins', 'repl', /code page/]]) {
      const r = await refused(dc, () => dc.evaluateRequest({ expression, context }));
      assert.match(r.message, message, `${expression} in ${context}`);
      assert.strictEqual(r.body.error.id, 1020);
      assert.strictEqual(r.body.error.showUser, false, 'no pop-up');
    }

    const set = await dc.setVariableRequest({ variablesReference: 1, name: 'spins', value: '50 * 2' });
    assert.deepStrictEqual([set.body.value, set.body.type], ['100', 'int']);
    const mark = dc.timeline.length;
    const stop = await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.strictEqual(stop.reason, 'step');
    expectTimeline(dc, mark, ['-> next', '<- next', 'event output', 'event stopped']);
    assert.deepStrictEqual(dc.outputs.filter((o) => o.category === 'console').map((o) => o.output),
      ['inner: total=200, {braces}, {total / 0: division by zero}, str=a100\n']);
    assert.strictEqual((await topFrame(dc)).line, 26);
    assert.strictEqual((await evaluated(dc, 'total', 'watch')).result, '200');
    const globals = (await dc.variablesRequest({ variablesReference: 1 })).body.variables;
    assert.deepStrictEqual(pairs(globals), [['flag', '0'], ['spins', '100'], ['total', '200']]);

    // Running, or ended: values are read only while paused.
    const ended = dc.waitForEvent('terminated');
    await dc.continueRequest({ threadId: 1 });
    const late = await refused(dc, () => dc.evaluateRequest({ expression: 'total', context: 'repl' }));
    assert.strictEqual(late.body.error.id, 1005);
    await ended;
    const out = dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join('');
    assert.match(out, /^inner 200\ntotal = 200\n/);
  });

  it('stops where a condition holds, counted by its hit condition, and resumes where it does not', async () => {
    dc = await startClient({}, { transport });
    const bps = await launchWith(dc, [{ line: 8, condition: 'spins >= 2', hitCondition: '2' },
      { line: 12 }, { line: 29, condition: 'spins < 0' }]);
    assert.deepStrictEqual(bps.map((b) => b.verified), [true, true, true]);
    // spins is 2, 3, 4 and 5 at the hits where the condition holds: from the second on.
    const seen = [];
    let stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    for (;;) {
      const frame = await topFrame(dc);
      seen.push(`${frame.line}: ${(await evaluated(dc, 'spins', 'watch')).result}`);
      assert.deepStrictEqual(stop.hitBreakpointIds, [bps[frame.line === 8 ? 0 : 1].id]);
      if (frame.line === 12) break;
      stop = await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    }
    assert.deepStrictEqual(seen, ['8: 3', '8: 4', '8: 5', '12: 6']);
    // The false condition on line 29 lets the script end.
    await eventAfter(dc, 'terminated', () => dc.continueRequest({ threadId: 1 }));
    assert.match(dc.outputs.filter((o) => o.category === 'stdout').map((o) => o.output).join(''),
      /after leave\n$/);
  });

  it('stops at a condition that cannot be evaluated and says why', async () => {
    dc = await startClient({}, { transport });
    const bps = await launchWith(dc, [{ line: 8, condition: 'spins +', hitCondition: '>10' }]);
    const stop = await stoppedAfter(dc, () => dc.configurationDoneRequest());
    assert.strictEqual(stop.reason, 'breakpoint', 'though its hit condition is not met');
    assert.deepStrictEqual(stop.hitBreakpointIds, [bps[0].id]);
    assert.match(stop.text, /^the breakpoint's condition 'spins \+' cannot be evaluated: .*expression/);
    assert.match(stop.description, /condition/);
    assert.ok(dc.outputs.some((o) => o.category === 'console' && o.output === stop.text + '\n'));
    assert.strictEqual((await evaluated(dc, 'spins', 'watch')).result, '0', 'its first hit');
  });

  it("follows the host's gosub levels in next and stepOut where the script's text cannot", async () => {
    dc = await startClient({}, { transport });
    await launchWith(dc, [{ line: 11 }, { line: 13 }, { line: 37 }]);
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    let stop = await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.deepStrictEqual([stop.reason, (await topFrame(dc)).line], ['step', 12], 'over three levels');

    // *choose leaves its line 29 by a goto in the else of an untaken return: the text would
    // count a return there and stop at *more.
    await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 13);
    stop = await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.deepStrictEqual([stop.reason, (await topFrame(dc)).line], ['step', 14]);
    assert.match(dc.outputs.map((o) => o.output).join(''), /\nmore\n/);

    // *leave goes to *shared, a label no gosub names: the text takes line 37 for the main
    // level, where stepOut is a continue.
    await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.deepStrictEqual(described((await frames(dc)).stackFrames), ['*leave @37', 'main @15']);
    stop = await stoppedAfter(dc, () => dc.stepOutRequest({ threadId: 1 }));
    assert.deepStrictEqual([stop.reason, (await topFrame(dc)).line], ['step', 16]);
  });

  it('with a host that faults inside its answer: the exception, then an end that says why', async () => {
    // The test host reports its lines whatever the script; at the first request it faults
    // in its window procedure, and Wine's dispatch takes the fault: the host goes on. Of
    // version 1, it is asked nothing at its stops before the client asks (a host of version 2
    // is asked why it stopped).
    dc = await startClient({ KVO_TEST_HOST_MODE: 'fault', KVO_TEST_HOST_VERSION: '1' }, { transport });
    await dc.initializeRequest(editor);
    await eventAfter(dc, 'initialized', () => dc.launchRequest({
      program: script, stopOnEntry: true, host: path.join(bin, 'value_test_host.exe')
    }));
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    const stop = dc.waitForEvent('stopped');
    // The fault comes with the first request the host gets: this one, or the adapter's own
    // question at the stop (why it stopped), and then this one finds the exception.
    const r = await refused(dc, () => dc.variablesRequest({ variablesReference: 1 }));
    assert.match(r.message, /wrote no answer|stopped at an exception, not at a line/);
    assert.strictEqual((await stop).body.reason, 'exception');
    const ended = dc.waitForEvent('terminated');
    await dc.continueRequest({ threadId: 1 });
    await ended;
    assert.ok(dc.outputs.some((o) => o.category === 'console' &&
      /^the host did not end after its exception/.test(o.output)), 'said why');
  });

  it('with a host that does not inspect: positions only, and why said once', async () => {
    dc = await startClient({ KVORUN_INSPECTION: 'off' }, { transport });
    const caps = (await dc.initializeRequest(editor)).body;
    assert.strictEqual(caps.supportsConditionalBreakpoints, true, 'the host is not known yet');
    await eventAfter(dc, 'initialized', () => dc.launchRequest({ program: script }));
    const bps = (await dc.setBreakpointsRequest({
      source: { path: script },
      breakpoints: [{ line: 8, condition: 'spins = 4' }, { line: 25 },
        { line: 26, logMessage: '{total} {{x}}' }, { line: 13 }]
    })).body.breakpoints;
    const changes = [];
    dc.on('breakpoint', (e) => changes.push(e.body));
    dc.on('capabilities', (e) => changes.push(e.body));

    // The first pause (the conditional breakpoint's first hit) tells; the stop is line 25.
    const mark = dc.timeline.length;
    await stoppedAfter(dc, () => dc.configurationDoneRequest());
    expectTimeline(dc, mark, ['-> configurationDone', '<- configurationDone', 'event output',
      'event capabilities', 'event breakpoint', 'event stopped']);
    const why = dc.outputs.find((o) => o.category === 'console').output;
    assert.match(why, /^values are not shown: the host does not answer inspection requests.*kvodebug\.inspect/);
    assert.deepStrictEqual(changes[0], { capabilities: {
      supportsConditionalBreakpoints: false, supportsDataBreakpoints: false, supportsEvaluateForHovers: false,
      supportsSetVariable: false } });
    assert.strictEqual(changes[1].reason, 'changed');
    assert.deepStrictEqual([changes[1].breakpoint.id, changes[1].breakpoint.verified, changes[1].breakpoint.line],
      [bps[0].id, false, 8]);
    assert.match(changes[1].breakpoint.message, /does not show/);

    assert.deepStrictEqual(described((await frames(dc)).stackFrames), ['total = spins * 2 @25']);
    assert.deepStrictEqual((await dc.scopesRequest({ frameId: 1 })).body.scopes, []);
    for (const send of [() => dc.evaluateRequest({ expression: 'total', context: 'hover' }),
      () => dc.setVariableRequest({ variablesReference: 1, name: 'spins', value: '1' })]) {
      const r = await refused(dc, send);
      assert.strictEqual(r.body.error.id, 1017);
      assert.ok(why.endsWith(`${r.message.replace(/^setVariable: /, '')}\n`), r.message);
    }
    const later = (await dc.setBreakpointsRequest({
      source: { path: script }, breakpoints: [{ line: 25 }, { line: 26, logMessage: '{total} {{x}}' },
        { line: 13 }, { line: 32, condition: 'spins > 0' }]
    })).body.breakpoints;
    assert.deepStrictEqual(later.map((b) => b.verified), [true, true, true, false]);

    // The logpoint keeps its braces; next follows the script's text, which takes the goto
    // of *choose's line 29 for a return (the limit the host's levels lift), and goes on past
    // *more's line 31, a label alone, to its statement.
    await stoppedAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 13);
    assert.ok(dc.outputs.some((o) => o.category === 'console' && o.output === '{total} {x}\n'));
    await stoppedAfter(dc, () => dc.nextRequest({ threadId: 1 }));
    assert.strictEqual((await topFrame(dc)).line, 32);
    assert.strictEqual(dc.outputs.filter((o) => o.output === why).length, 1, 'said once');
  });
});
