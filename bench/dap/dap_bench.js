// The debug adapter's timings, through the real adapter under Wine (scripts/kvodbg-dap),
// driven by the same test client as tools/tests/dap: how long from a `continue` to the next
// `stopped` event (a breakpoint hit on every pass of a loop), from a `stepIn` to its
// `stopped`, and what 1,000 hits of a logpoint cost against the same run without it.
// Prints figures; it is not a test. Run by scripts/bench.sh (or: node bench/dap/dap_bench.js).
'use strict';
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
  const cont = await roundTrips('continue');
  const step = await roundTrips('stepIn');
  const plain = [], withLog = [];
  for (let i = 0; i < RUNS; ++i) { // alternating, so drift shows in both
    plain.push(await wholeRun(false));
    withLog.push(await wholeRun(true));
  }
  const p = summary(plain).median, l = summary(withLog).median;
  const f = (x) => x.toFixed(2).padStart(8);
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
