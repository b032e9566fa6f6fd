// The debug adapter's timings, through the real adapter under Wine (scripts/kvodbg-dap),
// driven by the same test client as tools/tests/dap: its start-up (from spawning the
// adapter to the answer of `initialize`, to `initialized`, and to the first stop of a
// stopOnEntry launch), how long from a `continue` to the next `stopped` event (a breakpoint
// hit on every pass of a loop), from a `stepIn` to its `stopped`, and what 1,000 hits of a
// logpoint cost against the same run without it. When Debian's python3-debugpy is
// installed, its start-up is measured the same way in the same run (runs alternating), for
// comparison. Prints figures; it is not a test. Run by scripts/bench.sh (or: node
// bench/dap/dap_bench.js).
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
const logged = path.join(dir, 'logged.as');
fs.writeFileSync(logged, [
  '\tn = 0',
  `\trepeat ${LOG_HITS}`,
  '\t\tn += 1',      // 3: the logpoint
  '\tloop',
  '\tend'].join('\r\n') + '\r\n');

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

async function client() {
  const dc = new DebugClient('bash', path.join(repo, 'scripts', 'kvodbg-dap'), 'kvodebug');
  dc.defaultTimeout = WAIT;
  await dc.start();
  await dc.initializeRequest();
  return dc;
}

async function launch(dc, program, breakpoints) {
  const initialized = dc.waitForEvent('initialized');
  await dc.launchRequest({ program });
  await initialized;
  await dc.setBreakpointsRequest({ source: { path: program }, breakpoints });
}

function ms(ns) {
  return Number(ns) / 1e6;
}

function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p90: at(0.9), min: s[0], max: s[s.length - 1] };
}

// Round trips: each request sent, then the stopped event it causes, timed by the client.
async function roundTrips(kind) {
  const dc = await client();
  await launch(dc, loop, [{ line: 3 }]);
  let stop = dc.waitForEvent('stopped');
  await dc.configurationDoneRequest();
  await stop;
  const times = [];
  for (let i = 0; i < ROUND_TRIPS; ++i) {
    stop = dc.waitForEvent('stopped');
    const start = process.hrtime.bigint();
    if (kind === 'continue') dc.continueRequest({ threadId: 1 });
    else dc.stepInRequest({ threadId: 1 });
    await stop;
    times.push(ms(process.hrtime.bigint() - start));
  }
  await dc.disconnectRequest();
  dc.stopAdapter();
  return summary(times);
}

// From configurationDone to terminated, with or without the logpoint.
async function wholeRun(withLogpoint) {
  const dc = await client();
  await launch(dc, logged, withLogpoint ? [{ line: 3, logMessage: 'hit' }] : []);
  let lines = 0;
  dc.on('output', (e) => { if (e.body.category === 'console') lines += 1; });
  const ended = dc.waitForEvent('terminated');
  const start = process.hrtime.bigint();
  await dc.configurationDoneRequest();
  await ended;
  const elapsed = ms(process.hrtime.bigint() - start);
  await dc.disconnectRequest();
  dc.stopAdapter();
  if (withLogpoint && lines !== LOG_HITS) throw new Error(`${lines} logpoint lines, not ${LOG_HITS}`);
  return elapsed;
}

(async () => {
  const debugpy = debugpyAdapter();
  const starts = { kvodbg: [], debugpy: [] };
  for (let i = 0; i < STARTS; ++i) { // alternating, so drift shows in both
    starts.kvodbg.push(await start('kvodbg'));
    if (debugpy) starts.debugpy.push(await start('debugpy', debugpy));
  }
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
      console.log(`${name} spawn -> ${label.padEnd(19)} median ${f(v.median)} ms   p90 ${f(v.p90)} ms   min ${f(v.min)} ms   max ${f(v.max)} ms`);
    }
  };
  console.log(`start-up, ${STARTS} starts each (stopOnEntry, from spawning the adapter)`);
  startRows('kvodbg ', starts.kvodbg);
  if (debugpy) {
    startRows('debugpy', starts.debugpy);
    const k = summary(starts.kvodbg.map((r) => r.stop)).median;
    const d = summary(starts.debugpy.map((r) => r.stop)).median;
    console.log(`first stop: kvodbg ${(k / d).toFixed(2)}x debugpy ${debugpy.version} (medians)`);
  } else {
    console.log('debugpy: not installed (Debian: python3-debugpy), no comparison');
  }
  console.log();
  console.log(`debug adapter (kvodbg --dap under Wine), ${ROUND_TRIPS} round trips, ${RUNS} runs each`);
  console.log(`continue -> stopped   median ${f(cont.median)} ms   p90 ${f(cont.p90)} ms   min ${f(cont.min)} ms   max ${f(cont.max)} ms`);
  console.log(`stepIn   -> stopped   median ${f(step.median)} ms   p90 ${f(step.p90)} ms   min ${f(step.min)} ms   max ${f(step.max)} ms`);
  console.log(`${LOG_HITS} logpoint hits      ${f(l)} ms   same run without    ${f(p)} ms   ` +
    `${((l - p) / LOG_HITS).toFixed(3)} ms more per hit (medians)`);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
})().catch((e) => {
  console.error(e);
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(1);
});
