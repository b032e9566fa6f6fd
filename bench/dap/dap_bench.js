// The debug adapter's timings, through the real adapter under Wine (scripts/kvodbg-dap),
// driven by the same test client as tools/tests/dap: its start-up (from spawning the
// adapter to the answer of `initialize`, to `initialized`, and to the first stop of a
// stopOnEntry launch), cold (no Wine server up: the start-up rows stop the prefix's server,
// and start it again after if one was up) and warm (the server kept up by
// `scripts/kvodbg-dap --warm`, as the editors and scripts/kvodbg keep it), beside the
// channel's lock pair of the same run; how long from a `continue` to the next `stopped` event (a breakpoint
// hit on every pass of a loop), from a `stepIn` to its `stopped`, and what 1,000 hits of a
// logpoint cost against the same run without it. When Debian's python3-debugpy is
// installed, its start-up is measured the same way in the same run (runs alternating), for
// comparison. And the script's values: one `evaluate` from its request to its response
// against the channel's lock pair of the same run (kvobench --inspect run beside it, which
// also times the session core's own round trip), a breakpoint whose condition is false
// against one whose hit condition is never met (both let the host go on at once), and
// 10,000 globals listed against one. And what the host decides itself (a host of version 2 of
// the values convention): a breakpoint whose condition is false, against a line without a
// breakpoint and against debugpy's false condition, and 1,000 logpoint hits against debugpy's
// (each from pairs of loops inside one run, pairedRun; the host's own work for the condition
// from kvobench --decision); a watchpoint never hit, against the same run without (a line's
// cost from two runs of different lengths); the first page of an array of 1,000,000 elements against an evaluate of a
// scalar; 10,000 globals of mixed types (ints, reals, texts, arrays). Prints figures; it is
// not a test. Run by scripts/bench.sh (or: node bench/dap/dap_bench.js [--quick] [--paired],
// --paired for the host's decisions alone).
'use strict';
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const repo = path.resolve(__dirname, '..', '..');
const { DebugClient } = require(path.join(repo, 'tools', 'tests', 'dap', 'node_modules',
  '@vscode/debugadapter-testsupport'));

const quick = process.argv.includes('--quick');
const ROUND_TRIPS = quick ? 50 : 300;
const LOG_HITS = 1000;
const EVALUATES = quick ? 100 : 300;
const GLOBALS = 10000;
const LISTINGS = quick ? 5 : 15;
const RUNS = quick ? 2 : 5;
const STARTS = quick ? 3 : 11;
const WAIT = 120000;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-bench-'));
const loop = path.join(dir, 'loop.as');
fs.writeFileSync(loop, [
  '\tn = 0',
  '\trepeat',        // 2
  '\t\tn += 1',      // 3: the breakpoint, hit on every pass
  '\tloop'].join('\r\n') + '\r\n');
// LOG_HITS passes of a loop whose body (line 3) takes the logpoint, the condition that is
// false and the hit condition never met.
const passes = path.join(dir, 'passes.as');
fs.writeFileSync(passes, [
  '\tn = 0',
  `\trepeat ${LOG_HITS}`,
  '\t\tn += 1',      // 3
  '\tloop',
  '\tend'].join('\r\n') + '\r\n');
// GLOBALS variables (n among them), then a loop that stops on every pass; and the same with
// n alone.
function listing(name, count) {
  const file = path.join(dir, name);
  const lines = [];
  for (let i = 1; i < count; ++i) lines.push(`\tv${String(i).padStart(5, '0')} = ${i}`);
  lines.push('\tn = 0', '\trepeat', '\t\tn += 1', '\tloop');
  fs.writeFileSync(file, lines.join('\r\n') + '\r\n');
  return { file, stopLine: lines.length - 1 };
}
const many = listing('many.as', GLOBALS);
const one = listing('one.as', 1);
// The same number of globals, a quarter each of ints, reals, texts and arrays of three.
function mixedListing(name, count) {
  const file = path.join(dir, name);
  const lines = [];
  for (let i = 1; i < count; ++i) {
    const v = `v${String(i).padStart(5, '0')}`;
    lines.push(['\t' + v + ' = ' + i, `\t${v} = ${i}.5`, `\t${v} = "t${i}"`, `\tdim ${v}, 3`][i % 4]);
  }
  lines.push('\tn = 0', '\trepeat', '\t\tn += 1', '\tloop');
  fs.writeFileSync(file, lines.join('\r\n') + '\r\n');
  return { file, stopLine: lines.length - 1 };
}
const mixed = mixedListing('mixed.as', GLOBALS);

// The loop of passes.as at two lengths, in both languages, for each line's own cost: the
// difference of two runs holds no start or end. Two reported lines a pass (the body and the
// loop's end), as in Python's for.
const SHORT = LOG_HITS, LONG = LOG_HITS * 21;
function passScripts(count) {
  const as = path.join(dir, `passes-${count}.as`);
  fs.writeFileSync(as, ['\tn = 0', '\tnever = 0', `\trepeat ${count}`, '\t\tn += 1', '\tloop', '\tend']
    .join('\r\n') + '\r\n');
  const py = path.join(dir, `passes-${count}.py`);
  fs.writeFileSync(py, `n = 0\nnever = 0\nfor i in range(${count}):\n    n += 1\n`);
  return { as, py, count };
}
const shortPasses = passScripts(SHORT), longPasses = passScripts(LONG);

// What the host decides, timed inside one run: pairs of identical loops, the first of each
// pair with a breakpoint on its body (a condition never true, or a logpoint), the second
// without, a marker line on the output before and after each loop. A phase's time is the
// client's, from the marker that opens it to the one that closes it (and, for a logpoint's
// phase, to the last of its lines, which debugpy writes apart from the program's own); so it
// holds what reaching the client costs. A pair's difference over its passes is a hit's own
// cost: the start, the end and the machine's drift between runs are in neither. Two reported
// lines a pass (the body and the loop's end), as in Python's for.
function pairedScripts(pairs, count, logs = false) {
  const as = ['\tn = 0', '\tnever = 0', '\tmes "mark"'];
  const py = ['n = 0', 'never = 0', 'print("mark", flush=True)'];
  const asBodies = [], pyBodies = [];
  for (let p = 0; p < 2 * pairs; ++p) {
    as.push(`\trepeat ${count}`, '\t\tn += 1', '\tloop', '\tmes "mark"');
    py.push(`for i in range(${count}):`, '    n += 1', 'print("mark", flush=True)');
    if (p % 2 === 0) {
      asBodies.push(as.length - 2);
      pyBodies.push(py.length - 1);
    }
  }
  as.push('\tend');
  // debugpy loses logpoint lines still on their way when the program ends, and delivers
  // them more slowly than the program makes them.
  py.push('import time', `time.sleep(${logs ? 3 + Math.ceil(pairs * count / 2000) : 1})`);
  const name = path.join(dir, `paired-${pairs}-${count}${logs ? '-logs' : ''}`);
  fs.writeFileSync(name + '.as', as.join('\r\n') + '\r\n');
  fs.writeFileSync(name + '.py', py.join('\n') + '\n');
  return { as: name + '.as', py: name + '.py', asBodies, pyBodies, pairs, count };
}
// A line through the plug-in takes the channel's lock pair, which under Wine varies by a tenth
// of itself from one loop to the next: what a false condition adds is found in the mean of many
// pairs of short loops, with its standard error; a logpoint's cost stands out of that at once.
// debugpy's lines vary little: a few long pairs. Each side's passes a loop are enough for a
// phase to be long against the output's delivery (a few ms either way).
// A logpoint's loops have LOG_HITS passes on both sides, as a user's 1,000 hits come.
const KVO_PASSES = 500;
const KVO_COND_PAIRS = quick ? 20 : 150, KVO_LOG_PAIRS = quick ? 6 : 20;
const PY_PAIRS = quick ? 3 : 5, PY_PASSES = quick ? 50000 : 100000, PY_LOG_PAIRS = quick ? 6 : 20;

// An array of 1,000,000 elements and a scalar, at a stop.
const big = path.join(dir, 'big.as');
fs.writeFileSync(big, '\tdim big, 1000000\r\n\tn = 5\r\n\tmes n\r\n');

const entry = path.join(dir, 'entry.as');
fs.writeFileSync(entry, '\tn = 0\r\n\trepeat 3\r\n\t\tn += 1\r\n\tloop\r\n');
const entryPy = path.join(dir, 'entry.py');
fs.writeFileSync(entryPy, 'n = 0\nfor i in range(3):\n    n += 1\n');

// Debian's debugpy (python3-debugpy) under the system's own Python, or null.
function debugpyAdapter() {
  try {
    const dir = cp.execFileSync('/usr/bin/python3', ['-c',
      'import debugpy, os; print(os.path.dirname(debugpy.__file__))'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    let version = cp.execFileSync('/usr/bin/python3', ['-c',
      'import debugpy; print(debugpy.__version__)'], { encoding: 'utf8' }).trim();
    try {
      version = `${cp.execFileSync('dpkg-query', ['-W', '-f=${Version}', 'python3-debugpy'],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })} (module ${version})`;
    } catch (e) { /* not a Debian package: the module's own version */ }
    return { adapter: path.join(dir, 'adapter'), version };
  } catch (e) {
    return null;
  }
}

// The prefix's Wine server and its warm-up, through the wrappers.
const prefix = path.join(repo, 'build', 'win', 'wineprefix');
const wrapper = (name, ...args) =>
  cp.execFileSync('bash', [path.join(repo, 'scripts', name), ...args], { encoding: 'utf8' }).trim();
const serverUp = () => wrapper('wine-server', 'status', prefix) === 'up';
// As a user's machine is before anything of Wine runs.
function cold() {
  wrapper('kvodbg-warm', 'stop');
  wrapper('wine-server', 'stop', prefix);
  if (serverUp()) throw new Error('the Wine server does not stop');
}
// As an editor keeps it: when a script is opened (by F5 the warm-up has long answered:
// --wait stands for the user's pause) and again after each session.
const warmUp = (wait) => wrapper('kvodbg-dap', '--warm', '600', ...(wait ? ['--wait'] : []));

// One start: spawn, initialize, launch with stopOnEntry, configurationDone, first stop;
// the times from the spawn, in ms.
async function start(kind, debugpy) {
  const t0 = process.hrtime.bigint();
  const since = () => ms(process.hrtime.bigint() - t0);
  const dc = kind === 'kvodbg'
    ? new DebugClient('bash', path.join(repo, 'scripts', 'kvodbg-dap'), 'kvodebug')
    : new DebugClient('/usr/bin/python3', debugpy.adapter, 'python');
  dc.defaultTimeout = WAIT;
  await dc.start();
  await dc.initializeRequest({ adapterID: kind, linesStartAt1: true, columnsStartAt1: true,
    pathFormat: 'path' });
  const initialize = since();
  const initialized = dc.waitForEvent('initialized');
  const launched = kind === 'kvodbg'
    ? dc.launchRequest({ program: entry, stopOnEntry: true })
    : dc.launchRequest({ program: entryPy, stopOnEntry: true, console: 'internalConsole',
      python: ['/usr/bin/python3'] });
  await initialized;
  const init = since();
  const stopped = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  await stopped;
  const stop = since();
  await launched;
  await dc.disconnectRequest({ terminateDebuggee: true });
  dc.stopAdapter();
  return { initialize, initialized: init, stop };
}

// A client on a fresh adapter; with times, the adapter writes its own time for each request
// into a file of this run (KVODBG_DAP_TIMES), which adapterTimes(dc) reads.
let timeFiles = 0;
async function client(times = false) {
  const env = { ...process.env };
  let timeFile = null;
  if (times) {
    timeFile = path.join(dir, `times-${++timeFiles}.txt`);
    env.KVODBG_DAP_TIMES = 'Z:' + timeFile.replace(/\//g, '\\'); // a Windows path, under Wine
  }
  const dc = new DebugClient('bash', path.join(repo, 'scripts', 'kvodbg-dap'), 'kvodebug', { env });
  dc.timeFile = timeFile;
  dc.defaultTimeout = WAIT;
  await dc.start();
  // As VS Code asks: a value's type is shown, variables are paged.
  await dc.initializeRequest({ adapterID: 'kvodebug', linesStartAt1: true, columnsStartAt1: true,
    pathFormat: 'path', supportsVariableType: true, supportsVariablePaging: true });
  return dc;
}

async function launch(dc, program, breakpoints) {
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest({ program });
  await initialized;
  await dc.setBreakpointsRequest({ source: { path: program }, breakpoints });
}

// The adapter's own milliseconds for each request of these commands, in order:
// [command, all of it, of which writing to the client].
function adapterTimes(dc, commands) {
  return fs.readFileSync(dc.timeFile, 'utf8').split('\n').filter((l) => l).map((l) => l.split(' '))
    .filter(([command]) => commands.includes(command))
    .map(([command, us, writing]) => [command, Number(us) / 1e3, Number(writing) / 1e3]);
}

function ms(ns) {
  return Number(ns) / 1e6;
}

function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p90: at(0.9), min: s[0], max: s[s.length - 1] };
}

// A client launched on script with these breakpoints, stopped at the first hit.
async function firstStop(script, breakpoints, times = false) {
  const dc = await client(times);
  await launch(dc, script, breakpoints);
  const stop = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  await stop;
  return dc;
}

async function done(dc) {
  await dc.disconnectRequest();
  dc.stopAdapter();
}

// Round trips: each request sent, then the stopped event it causes, timed by the client.
async function roundTrips(kind) {
  const dc = await firstStop(loop, [{ line: 3 }]);
  let stop;
  const times = [];
  for (let i = 0; i < ROUND_TRIPS; ++i) {
    stop = dc.waitForEvent('stopped');
    const start = process.hrtime.bigint();
    if (kind === 'continue') dc.continueRequest({ threadId: 1 });
    else dc.stepInRequest({ threadId: 1 });
    await stop;
    times.push(ms(process.hrtime.bigint() - start));
  }
  await done(dc);
  return summary(times);
}

// From configurationDone to terminated, with or without the logpoint.
async function wholeRun(withLogpoint) {
  const dc = await client();
  await launch(dc, passes, withLogpoint ? [{ line: 3, logMessage: 'hit' }] : []);
  let lines = 0;
  dc.on('output', (e) => { if (e.body.category === 'console') lines += 1; });
  const ended = dc.waitForEvent('terminated');
  const start = process.hrtime.bigint();
  await dc.configurationDoneRequest();
  await ended;
  const elapsed = ms(process.hrtime.bigint() - start);
  await done(dc);
  if (withLogpoint && lines !== LOG_HITS) throw new Error(`${lines} logpoint lines, not ${LOG_HITS}`);
  return elapsed;
}

// evaluate requests at one stop, each sent once the last was answered, client-side times;
// and as many threads requests, which ask the host nothing: the pipes' share.
async function evaluates() {
  const dc = await firstStop(loop, [{ line: 3 }], true);
  const times = [], threads = [];
  for (let i = 0; i < EVALUATES; ++i) {
    let start = process.hrtime.bigint();
    const r = await dc.evaluateRequest({ expression: 'n + 1', context: 'watch' });
    times.push(ms(process.hrtime.bigint() - start));
    if (r.body.result !== '1') throw new Error(`evaluate gave ${r.body.result}`);
    start = process.hrtime.bigint();
    await dc.threadsRequest();
    threads.push(ms(process.hrtime.bigint() - start));
  }
  await done(dc);
  const own = adapterTimes(dc, ['evaluate']).map(([, t]) => t);
  return { ...summary(times), adapter: summary(own).median, threads: summary(threads).median };
}

// kvobench's row 7 run beside the adapter's: the channel's lock pair and the core's own
// evaluate round trip at that moment of the machine.
function lockPairs() {
  const out = cp.execFileSync(path.join(repo, 'scripts', 'wine-run'),
    [prefix, path.join(repo, 'build', 'win', 'bin', 'kvobench.exe'), '--inspect'], { encoding: 'utf8' });
  const row = /\| 7 evaluate[^|]*\| ([0-9.]+) ms \| lock pair ([0-9.]+) ms/.exec(out);
  if (!row) throw new Error(`kvobench --inspect printed no row 7:\n${out}`);
  return { core: Number(row[1]), lockPair: Number(row[2]) };
}

// The scopes and variables of one stop of a loop, LISTINGS stops: the first listing of a
// stop (scopes asks the host), a second listing of the same stop, and one page of 100.
async function listings(script, count) {
  const dc = await firstStop(script.file, [{ line: script.stopLine }], true);
  let stop;
  const first = [], again = [], page = [];
  for (let i = 0; i < LISTINGS; ++i) {
    let start = process.hrtime.bigint();
    const scopes = (await dc.scopesRequest({ frameId: 1 })).body.scopes;
    const all = (await dc.variablesRequest({ variablesReference: scopes[0].variablesReference })).body.variables;
    first.push(ms(process.hrtime.bigint() - start));
    // The open repeat's counter comes first, then the globals.
    if (all.length !== count + 1 || scopes[0].namedVariables !== count + 1 || all[0].name !== 'cnt')
      throw new Error(`${all.length} rows listed, not the counter and ${count} globals`);
    start = process.hrtime.bigint();
    await dc.variablesRequest({ variablesReference: scopes[0].variablesReference });
    again.push(ms(process.hrtime.bigint() - start));
    start = process.hrtime.bigint();
    await dc.variablesRequest({ variablesReference: scopes[0].variablesReference, start: count >> 1, count: 100 });
    page.push(ms(process.hrtime.bigint() - start));
    stop = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    await stop;
  }
  await done(dc);
  // The adapter's own time of each stop's scopes and first variables, which list them.
  const own = adapterTimes(dc, ['scopes', 'variables']);
  const listed = [], writing = [];
  for (let i = 0; i + 1 < own.length; ++i) {
    if (own[i][0] !== 'scopes') continue;
    listed.push(own[i][1] + own[i + 1][1]);
    writing.push(own[i][2] + own[i + 1][2]);
  }
  return {
    first: summary(first).median, again: summary(again).median, page: summary(page).median,
    adapter: summary(listed).median, writing: summary(writing).median
  };
}

// From a continue at passes.as's first line to terminated, with these breakpoints on the
// loop's body: the host's start is not in it, which varies more than the hits cost.
async function passRun(breakpoints) {
  const dc = await firstStop(passes, [{ line: 1 }, ...breakpoints]);
  let stops = 0;
  dc.on('stopped', () => { stops += 1; });
  const ended = dc.waitForEvent('terminated');
  const start = process.hrtime.bigint();
  await dc.continueRequest({ threadId: 1 });
  await ended;
  const elapsed = ms(process.hrtime.bigint() - start);
  await done(dc);
  if (stops) throw new Error(`${stops} stops in a run that should go through`);
  return elapsed;
}

// A session of kvodbg or debugpy on program, with a breakpoint at its first line besides
// these, stopped there.
async function stoppedAtFirstLine(kind, debugpy, program, breakpoints) {
  const kvo = kind === 'kvodbg';
  const dc = kvo ? await client() : new DebugClient('/usr/bin/python3', debugpy.adapter, 'python');
  if (!kvo) {
    dc.defaultTimeout = WAIT;
    await dc.start();
    await dc.initializeRequest({ adapterID: 'python', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path' });
  }
  const initialized = dc.waitForEvent('initialized');
  const launched = kvo ? dc.launchRequest({ program })
    : dc.launchRequest({ program, console: 'internalConsole', python: ['/usr/bin/python3'], justMyCode: true });
  await initialized;
  await dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [{ line: 1 }, ...breakpoints] });
  const stop = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  await stop;
  await launched;
  return dc;
}

// From a continue at the first line to terminated, in ms; the session is ended after. A
// run that stops on the way is no figure.
async function runToEnd(dc, kind) {
  let stops = 0;
  dc.on('stopped', () => { stops += 1; });
  const ended = dc.waitForEvent('terminated');
  const start = process.hrtime.bigint();
  const threads = (await dc.threadsRequest()).body.threads;
  await dc.continueRequest({ threadId: threads[0].id });
  await ended;
  const elapsed = ms(process.hrtime.bigint() - start);
  await dc.disconnectRequest().catch(() => {});
  dc.stopAdapter();
  if (stops) throw new Error(`${kind}: ${stops} stops in a run that should go through`);
  return elapsed;
}

// From a continue at the first line to terminated, with these breakpoints on the loop's body
// (line 4 of passes-N.as, 4 of passes-N.py) and these watches: kvodbg, or debugpy.
async function hostRun(kind, debugpy, scripts, breakpoints, watches = []) {
  const dc = await stoppedAtFirstLine(kind, debugpy, kind === 'kvodbg' ? scripts.as : scripts.py,
    breakpoints);
  if (watches.length) await dc.setDataBreakpointsRequest({ breakpoints: watches.map((dataId) => ({ dataId })) });
  // debugpy writes a logpoint's message to its output as it does the program's, several
  // to an event when they come fast.
  let logs = 0;
  dc.on('output', (e) => { logs += (e.body.output.match(/^hit$/gm) || []).length; });
  const elapsed = await runToEnd(dc, kind);
  const logged = breakpoints.some((b) => b.logMessage);
  if (logged && logs !== scripts.count) throw new Error(`${kind}: ${logs} logpoint lines, not ${scripts.count}`);
  return elapsed;
}

// One run of pairedScripts' loops under kvodbg or debugpy with the breakpoint `what` (its
// condition or logMessage) on each pair's first body: per pair, [its first loop, its second]
// in ms.
async function pairedRun(kind, debugpy, scripts, what) {
  const kvo = kind === 'kvodbg';
  const dc = await stoppedAtFirstLine(kind, debugpy, kvo ? scripts.as : scripts.py,
    (kvo ? scripts.asBodies : scripts.pyBodies).map((line) => ({ line, ...what })));
  // Each marker's time: when it and every logpoint line before it have come.
  const logs = !!what.logMessage;
  const wanted = 2 * scripts.pairs + 1;
  const marks = [];
  let markers = 0, hits = 0;
  dc.on('output', (e) => {
    const now = process.hrtime.bigint();
    markers += (e.body.output.match(/^mark$/gm) || []).length;
    hits += (e.body.output.match(/^hit$/gm) || []).length;
    // Marker k closes loop k - 1; the logpoint's loops are the even ones.
    for (let k = marks.length; k < wanted && markers > k &&
      hits >= (logs ? Math.ceil(k / 2) * scripts.count : 0); k = marks.length)
      marks.push(now);
  });
  await runToEnd(dc, kind);
  if (marks.length !== wanted)
    throw new Error(`${kind}: ${marks.length} markers timed, not ${wanted} (${hits} logpoint lines)`);
  const pairs = [];
  for (let p = 0; p < scripts.pairs; ++p)
    pairs.push([ms(marks[2 * p + 1] - marks[2 * p]), ms(marks[2 * p + 2] - marks[2 * p + 1])]);
  return pairs;
}

// From pairedRun's pairs, in ms: a hit's own cost (the mean of the pairs' differences over
// their passes, with its standard error) and a line's (the second loops' mean).
function pairedCosts(pairs, count) {
  const d = pairs.map(([a, b]) => (a - b) / count);
  const mean = d.reduce((x, y) => x + y, 0) / d.length;
  const sd = Math.sqrt(d.reduce((x, y) => x + (y - mean) ** 2, 0) / Math.max(1, d.length - 1));
  return { own: mean, error: sd / Math.sqrt(d.length), pairs: d.length,
    line: pairs.reduce((x, [, b]) => x + b, 0) / pairs.length / (2 * count) };
}

// kvobench's row 8e: the host's own work for a false condition, in ms, apart from the
// plug-in's lock pair (kvorun's interpreter and line report, with a plug-in that does nothing).
function hostDecision() {
  const out = cp.execFileSync(path.join(repo, 'scripts', 'wine-run'),
    [prefix, path.join(repo, 'build', 'win', 'bin', 'kvobench.exe'), '--decision'], { encoding: 'utf8' });
  const row = /\| 8e [^|]*\| ([0-9.]+) ns/.exec(out);
  if (!row) throw new Error(`kvobench --decision printed no row 8e:\n${out}`);
  return Number(row[1]) / 1e6;
}

// Medians of RUNS runs of each variant, the variants alternating so drift shows in all.
async function alternating(variants) {
  const times = variants.map(() => []);
  for (let i = 0; i < RUNS; ++i)
    for (let v = 0; v < variants.length; ++v) times[v].push(await variants[v]());
  return times.map((t) => summary(t).median);
}

// The first page of the big array against an evaluate of a scalar at the same stop:
// client-side round trips and the adapter's own time.
async function bigArray() {
  const dc = await firstStop(big, [{ line: 3 }], true);
  const pageTimes = [], scalarTimes = [];
  const list = (await dc.variablesRequest({ variablesReference: 1 })).body.variables;
  const array = list.find((v) => v.name === 'big');
  if (!array || array.indexedVariables !== 1000000) throw new Error(`no array of 1,000,000: ${JSON.stringify(array)}`);
  for (let i = 0; i < EVALUATES; ++i) {
    let start = process.hrtime.bigint();
    const page = (await dc.variablesRequest({ variablesReference: array.variablesReference, filter: 'indexed', start: 0, count: 100 })).body.variables;
    pageTimes.push(ms(process.hrtime.bigint() - start));
    if (page.length !== 100) throw new Error(`a page of ${page.length}`);
    start = process.hrtime.bigint();
    await dc.evaluateRequest({ expression: 'n', context: 'watch' });
    scalarTimes.push(ms(process.hrtime.bigint() - start));
  }
  await done(dc);
  const own = adapterTimes(dc, ['variables', 'evaluate']);
  const pages = own.filter(([c]) => c === 'variables').slice(1).map(([, t]) => t);
  const scalars = own.filter(([c]) => c === 'evaluate').map(([, t]) => t);
  return { page: summary(pageTimes).median, scalar: summary(scalarTimes).median,
    pageAdapter: summary(pages).median, scalarAdapter: summary(scalars).median };
}

// The host's own decisions against debugpy's (pairedRun); returns what prints them.
async function pairedRows(debugpy) {
  const falseCondition = { condition: 'n < 0' }, logpoint = { logMessage: 'hit' };
  const kvoCond = pairedCosts(await pairedRun('kvodbg', debugpy, pairedScripts(KVO_COND_PAIRS, KVO_PASSES),
    falseCondition), KVO_PASSES);
  const kvoLog = pairedCosts(await pairedRun('kvodbg', debugpy, pairedScripts(KVO_LOG_PAIRS, LOG_HITS),
    logpoint), LOG_HITS);
  const own = hostDecision();
  let py = null;
  if (debugpy) {
    const cond = pairedCosts(await pairedRun('debugpy', debugpy, pairedScripts(PY_PAIRS, PY_PASSES),
      falseCondition), PY_PASSES);
    const log = pairedCosts(await pairedRun('debugpy', debugpy, pairedScripts(PY_LOG_PAIRS, LOG_HITS, true),
      logpoint), LOG_HITS);
    py = { cond, log };
  }
  const f = (x) => x.toFixed(2).padStart(8);
  const us = (x) => (x * 1000).toFixed(2);
  const pm = (c) => `${us(c.own)} +- ${us(c.error)} us`;
  return () => {
    console.log(`decided by the host (version 2): in one run each, pairs of identical loops, a breakpoint on the first ` +
      `of each, the second without; a false condition: kvodbg ${KVO_COND_PAIRS} pairs of ${KVO_PASSES} passes, ` +
      `debugpy ${PY_PAIRS} of ${PY_PASSES}; a logpoint: ${KVO_LOG_PAIRS} and ${PY_LOG_PAIRS} pairs of ${LOG_HITS}; ` +
      'means of the pairs +- their standard error');
    const hitCost = kvoCond.line + kvoCond.own;
    console.log(`a line without a breakpoint ${f(kvoCond.line)} ms   a hit of a false condition ${f(hitCost)} ms   ` +
      `${(hitCost / kvoCond.line).toFixed(2)} x, at most ${((hitCost + 2 * kvoCond.error) / kvoCond.line).toFixed(2)} x ` +
      '(two standard errors; target <= 1.5)');
    // The host's own work is what the breakpoint adds to a hit: Debug is called the same
    // way at every line. The adapter's figure shows nothing else is added, within its error.
    console.log(`a false condition's own cost per hit: kvodbg ${us(own)} us, the host's own work (kvobench 8e; ` +
      `through the adapter ${pm(kvoCond)})` +
      (py ? `   debugpy ${pm(py.cond)} (a line of its own ${us(py.cond.line)} us)   ` +
        `${(own / py.cond.own).toFixed(3)} x debugpy's (target <= 1)` : '   (debugpy not installed)'));
    const logBound = kvoLog.own + 2 * kvoLog.error;
    console.log(`${LOG_HITS} logpoint hits, their own cost to the client: kvodbg ${f(kvoLog.own * LOG_HITS)} ms ` +
      `+- ${(kvoLog.error * LOG_HITS).toFixed(2)}` +
      (py ? `   debugpy ${f(py.log.own * LOG_HITS)} ms +- ${(py.log.error * LOG_HITS).toFixed(2)}   ` +
        `at most ${(logBound / py.log.own).toFixed(2)} x debugpy's (two standard errors; target <= 1)` : '   (debugpy not installed)'));
  };
}

(async () => {
  const debugpy = debugpyAdapter();
  if (process.argv.includes('--paired')) { // these rows alone
    (await pairedRows(debugpy))();
    fs.rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  }
  const starts = { cold: [], warm: [], debugpy: [] };
  const wasUp = serverUp();
  const pairBefore = lockPairs();
  for (let i = 0; i < STARTS; ++i) { // alternating, so drift shows in all
    cold();
    starts.cold.push(await start('kvodbg'));
    warmUp(true);
    starts.warm.push(await start('kvodbg'));
    warmUp(false);
    if (debugpy) starts.debugpy.push(await start('debugpy', debugpy));
  }
  cold();
  if (wasUp) wrapper('wine-server', 'start', prefix);
  const startPair = (pairBefore.lockPair + lockPairs().lockPair) / 2;
  const cont = await roundTrips('continue');
  const step = await roundTrips('stepIn');
  const plain = [], withLog = [];
  for (let i = 0; i < RUNS; ++i) { // alternating, so drift shows in both
    plain.push(await wholeRun(false));
    withLog.push(await wholeRun(true));
  }
  const p = summary(plain).median, l = summary(withLog).median;
  const f = (x) => x.toFixed(2).padStart(8);
  const startRows = (name, list) => {
    for (const k of ['initialize', 'initialized', 'stop']) {
      const v = summary(list.map((r) => r[k]));
      const label = { initialize: 'initialize answered', initialized: 'initialized', stop: 'first stop' }[k];
      console.log(`${name.padEnd(11)} spawn -> ${label.padEnd(19)} median ${f(v.median)} ms   p90 ${f(v.p90)} ms   min ${f(v.min)} ms   max ${f(v.max)} ms`);
    }
  };
  const median = (list, k) => summary(list.map((r) => r[k])).median;
  console.log(`start-up, ${STARTS} starts each (stopOnEntry, from spawning the adapter); the machine's lock pair ` +
    `${startPair.toFixed(3)} ms (kvobench --inspect, before and after)`);
  console.log('  cold: no Wine server up; warm: the server kept up by scripts/kvodbg-dap --warm 600, as the editors and scripts/kvodbg do');
  startRows('kvodbg cold', starts.cold);
  startRows('kvodbg warm', starts.warm);
  if (debugpy) {
    startRows('debugpy', starts.debugpy);
    const d = median(starts.debugpy, 'stop');
    console.log(`first stop: warm ${(median(starts.warm, 'stop') / d).toFixed(2)}x debugpy ${debugpy.version}, ` +
      `cold ${(median(starts.cold, 'stop') / d).toFixed(2)}x (target: warm <= 0.8; medians)`);
  } else {
    console.log('debugpy: not installed (Debian: python3-debugpy), no comparison');
  }
  console.log(`initialize answered: warm ${median(starts.warm, 'initialize').toFixed(0)} ms, ` +
    `cold ${median(starts.cold, 'initialize').toFixed(0)} ms (medians)`);
  console.log();
  console.log(`debug adapter (kvodbg --dap under Wine), ${ROUND_TRIPS} round trips, ${RUNS} runs each`);
  console.log(`continue -> stopped   median ${f(cont.median)} ms   p90 ${f(cont.p90)} ms   min ${f(cont.min)} ms   max ${f(cont.max)} ms`);
  console.log(`stepIn   -> stopped   median ${f(step.median)} ms   p90 ${f(step.p90)} ms   min ${f(step.min)} ms   max ${f(step.max)} ms`);
  console.log(`${LOG_HITS} logpoint hits      ${f(l)} ms   same run without    ${f(p)} ms   ` +
    `${((l - p) / LOG_HITS).toFixed(3)} ms more per hit (medians of whole runs; a host of version 2 is timed in pairs below)`);

  // The values.
  const before = lockPairs();
  const evaluate = await evaluates();
  const after = lockPairs();
  const pair = (before.lockPair + after.lockPair) / 2, core = (before.core + after.core) / 2;
  const bare = [], never = [], falseCondition = [];
  for (let i = 0; i < RUNS; ++i) { // alternating, as above
    bare.push(await passRun([]));
    never.push(await passRun([{ line: 3, hitCondition: '>100000' }]));
    falseCondition.push(await passRun([{ line: 3, condition: 'n < 0' }]));
  }
  const b = summary(bare).median;
  const perHit = (runs) => (summary(runs).median - b) / LOG_HITS;
  const hit = perHit(never), conditional = perHit(falseCondition);
  const manyGlobals = await listings(many, GLOBALS);
  const oneGlobal = await listings(one, 1);
  const mixedGlobals = await listings(mixed, GLOBALS);

  // What the host decides itself, with debugpy's same runs beside.
  const [plainShort, plainLong, watchShort, watchLong] = await alternating([
    () => hostRun('kvodbg', debugpy, shortPasses, []),
    () => hostRun('kvodbg', debugpy, longPasses, []),
    () => hostRun('kvodbg', debugpy, shortPasses, [], ['never']),
    () => hostRun('kvodbg', debugpy, longPasses, [], ['never'])]);
  const perPass = (short, long) => (long - short) / (LONG - SHORT); // two lines a pass
  const watchRatio = perPass(watchShort, watchLong) / perPass(plainShort, plainLong);
  const printPaired = await pairedRows(debugpy);
  const array = await bigArray();
  console.log(`evaluate -> response  median ${f(evaluate.median)} ms   p90 ${f(evaluate.p90)} ms   ` +
    `= ${(evaluate.median / pair).toFixed(1)} lock pairs of ${pair.toFixed(3)} ms (target <= 10)`);
  console.log(`  in the adapter ${f(evaluate.adapter)} ms = ${(evaluate.adapter / pair).toFixed(1)} lock pairs; ` +
    `the core's own round trip ${core.toFixed(3)} ms = ${(core / pair).toFixed(1)} (kvobench --inspect, before and after); ` +
    `a threads request ${f(evaluate.threads)} ms = ${(evaluate.threads / pair).toFixed(1)} (the pipes alone)`);
  console.log(`${LOG_HITS} hits, condition false   ${f(conditional)} ms per hit   hit condition never met ` +
    `${f(hit)} ms per hit   ${(conditional / hit).toFixed(2)} x (target <= 2; medians, from a continue to the end, over a run without them, ${f(b)} ms)`);
  console.log(`${GLOBALS} globals listed      ${f(manyGlobals.adapter)} ms in the adapter (scopes + variables of a stop, target < 20 ms)   ` +
    `one global ${f(oneGlobal.adapter)} ms   ${(manyGlobals.adapter / oneGlobal.adapter).toFixed(1)} x`);
  console.log(`  of which writing to the client ${f(manyGlobals.writing)} ms (one ${f(oneGlobal.writing)} ms): ` +
    `the adapter's work without it ${f(manyGlobals.adapter - manyGlobals.writing)} ms`);
  console.log(`  as the client sees it  ${f(manyGlobals.first)} ms (one ${f(oneGlobal.first)} ms)   listed again at the stop ` +
    `${f(manyGlobals.again)} ms (one ${f(oneGlobal.again)} ms)   a page of 100 ${f(manyGlobals.page)} ms (${LISTINGS} stops each, medians)`);
  console.log(`${GLOBALS} globals of mixed types ${f(mixedGlobals.adapter)} ms in the adapter (ints, reals, texts, arrays; target < 20 ms)   ` +
    `of which writing ${f(mixedGlobals.writing)} ms   as the client sees it ${f(mixedGlobals.first)} ms`);
  console.log();
  printPaired();
  console.log(`a watchpoint never hit: ${f(perPass(watchShort, watchLong))} ms a pass against ${f(perPass(plainShort, plainLong))} ms ` +
    `without   ${watchRatio.toFixed(2)} x (target <= 1.5)`);
  console.log(`an array of 1,000,000: its first page ${f(array.page)} ms, an evaluate of a scalar ${f(array.scalar)} ms   ` +
    `${(array.page / array.scalar).toFixed(2)} x (target <= 2)   in the adapter ${f(array.pageAdapter)} ms against ${f(array.scalarAdapter)} ms`);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
})().catch((e) => {
  console.error(e);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(1);
});
