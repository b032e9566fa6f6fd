// Shared pieces of the adapter tests: the client on scripts/kvodbg-dap over either
// transport, waits bounded generously (Wine starts slowly on a busy machine), the message
// timeline, and the host processes seen by ps.
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const repo = path.resolve(__dirname, '..', '..', '..', '..');
const bin = path.join(repo, 'build', 'win', 'bin');
const examples = path.join(repo, 'examples');
const WAIT = 90000; // any single wait for an event

// The transports every case runs over (describeEach): the adapter's standard input and
// output, and a TCP connection on the loopback to `kvodbg --dap --listen`.
const TRANSPORTS = ['stdio', 'tcp'];

function describeEach(title, body) {
  for (const transport of TRANSPORTS)
    describe(`${title} (${transport})`, function () { body(transport); });
}

// `scripts/kvodbg-dap --listen ADDRESS` in cwd, once it says where it listens: the process,
// its address and what it wrote on stderr so far (stderr, kept up to date).
async function startListener({ env = {}, cwd = os.tmpdir(), address = '127.0.0.1:0' } = {}) {
  const child = cp.spawn('bash', [path.join(repo, 'scripts', 'kvodbg-dap'), '--listen', address],
    { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  const listener = { child, stderr: '', exited: new Promise((r) => child.on('exit', r)) };
  child.stderr.on('data', (d) => { listener.stderr += d; });
  await until('the adapter to listen', () => /listening on [\d.]+:\d+/.test(listener.stderr));
  const [, host, port] = listener.stderr.match(/listening on ([\d.]+):(\d+)/);
  listener.host = host;
  listener.port = Number(port);
  // Ends it (it listens until it is ended) and waits for it to go, bounded. Its stderr
  // is let go of too: a Wine helper it started (the desktop's process, the services of a
  // Wine server it had to start) may hold that pipe open long after it.
  listener.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill();
    await Promise.race([listener.exited,
      new Promise((resolve, reject) => setTimeout(() => reject(new Error('the listener stays')),
        WAIT).unref())]);
    child.stderr.destroy();
  };
  return listener;
}

// A client connected to a listening adapter; the socket is the client's own, so that its
// waits keep their bounds (DebugClient drops them for a connection it makes itself).
function connect(dc, port) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(port, '127.0.0.1', () => {
      dc.connect(socket, socket);
      resolve(socket);
    });
    socket.on('error', reject);
  });
}

// A client on a fresh adapter that keeps every output event and every response; the
// adapter works in cwd (the wrapper works from any directory). Over tcp, a listener of its
// own is started (dc.listener) and the client connects to it; listener: connect to one
// that runs already instead.
async function startClient(env = {}, { cwd = os.tmpdir(), transport = 'stdio', listener } = {}) {
  const dc = new DebugClient('bash', path.join(repo, 'scripts', 'kvodbg-dap'), 'kvodebug', {
    cwd,
    env: { ...process.env, ...env }
  });
  dc.defaultTimeout = WAIT;
  dc.outputs = [];
  dc.on('output', (e) => dc.outputs.push(e.body));
  const disconnect = dc.disconnectRequest.bind(dc);
  dc.disconnectRequest = (args) => {
    dc.disconnected = true;
    return disconnect(args);
  };
  // dc.raw: every message of the adapter; dc.timeline: those and the client's requests,
  // in the order the client sent and saw them.
  const dispatch = dc.dispatch.bind(dc);
  dc.raw = [];
  dc.timeline = [];
  dc.dispatch = (body) => {
    const message = JSON.parse(body);
    dc.raw.push(message);
    dc.timeline.push(message);
    dispatch(body);
  };
  const doSend = dc.doSend.bind(dc);
  dc.doSend = (command, args, callback) => {
    dc.timeline.push({ type: 'request', seq: dc.sequence, command });
    doSend(command, args, callback);
  };
  // dc.over: the session has ended on the adapter's side (its process has exited, or it
  // has closed the connection); adapterStderr(dc): what it said on stderr so far.
  dc.over = false;
  if (transport === 'stdio' && !listener) {
    await dc.start();
    dc.child = dc._adapterProcess;
    dc.stderr = '';
    dc.child.stderr.on('data', (d) => { dc.stderr += d; });
    dc.child.on('exit', () => { dc.over = true; });
    return dc;
  }
  if (!listener) {
    listener = await startListener({ env, cwd });
    dc.ownListener = listener;
  }
  dc.listener = listener;
  dc.socket = await connect(dc, listener.port);
  dc.socket.on('close', () => { dc.over = true; });
  return dc;
}

function adapterStderr(dc) {
  return dc.listener ? dc.listener.stderr : dc.stderr;
}

// Runs action and resolves with the event that it caused (the wait is set up first).
async function eventAfter(dc, name, action) {
  const event = dc.waitForEvent(name, WAIT);
  await action();
  return event;
}

async function stoppedAfter(dc, action) {
  return (await eventAfter(dc, 'stopped', action)).body;
}

// The current line's frame (one of a frame per gosub level, with a host that inspects).
async function topFrame(dc) {
  const r = await dc.stackTraceRequest({ threadId: 1 });
  assert.strictEqual(r.body.stackFrames.length, r.body.totalFrames);
  return r.body.stackFrames[0];
}

// A loop without end, so that the script still runs whenever the test looks: spin.as in dir.
function spinScript(dir) {
  const spin = path.join(dir, 'spin.as');
  fs.writeFileSync(spin, 'n = 0\r\n*spin\r\n\tn += 1\r\n\twait 1\r\n\tgoto *spin\r\n');
  return spin;
}

// Launches program, stops once at line, takes the breakpoint away and lets the script go
// on: it then runs (past the line, into its loop), however slowly the machine starts it.
async function runPastLine(dc, program, line, launch = {}) {
  await dc.initializeRequest();
  await eventAfter(dc, 'initialized', () => dc.launchRequest({ program, ...launch }));
  await dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [{ line }] });
  await stoppedAfter(dc, () => dc.configurationDoneRequest());
  await dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [] });
  await dc.continueRequest({ threadId: 1 });
}

// A request that the adapter must refuse: its failed response, as it came.
async function refused(dc, send) {
  const seq = dc.sequence;
  await assert.rejects(send());
  return dc.raw.find((m) => m.type === 'response' && m.request_seq === seq);
}

function describeMessage(m) {
  if (m.type === 'request') return `-> ${m.command}`;
  if (m.type === 'response') return `<- ${m.command}${m.success ? '' : ' (failed)'}`;
  return `event ${m.event}`;
}

// Asserts that the messages from dc.timeline[mark] on are exactly these ('-> launch' for a
// request, '<- launch' for its response, 'event stopped'), in order; that every response
// answers, by request_seq, the oldest unanswered request of its command; and that the
// adapter numbered all its messages by seq one after the other.
function expectTimeline(dc, mark, expected) {
  assert.deepStrictEqual(dc.timeline.slice(mark).map(describeMessage), expected);
  const unanswered = [];
  let seq = 0;
  for (const m of dc.timeline) {
    if (m.type === 'request') {
      unanswered.push(m);
      continue;
    }
    assert.strictEqual(m.seq, ++seq, `the adapter's seq of ${describeMessage(m)}`);
    if (m.type !== 'response') continue;
    const i = unanswered.findIndex((r) => r.command === m.command);
    assert.ok(i >= 0, `${describeMessage(m)} answers no request`);
    assert.strictEqual(m.request_seq, unanswered[i].seq, describeMessage(m));
    unanswered.splice(i, 1);
  }
}

// Resolves once predicate() holds, checking every 50 ms; fails loudly after the bound.
async function until(what, predicate, bound = WAIT) {
  const start = Date.now();
  for (;;) {
    if (await predicate()) return;
    if (Date.now() - start > bound) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Stops the client's adapter: a disconnect unless the test sent one, each bounded; over
// tcp the connection is closed and a listener of the client's own ended.
async function stopClient(dc) {
  if (!dc) return;
  const gone = dc.socket && (dc.socket.destroyed || dc.socket.readyState !== 'open');
  if (!dc.disconnected && !gone) {
    const bound = new Promise((resolve) => setTimeout(resolve, WAIT).unref());
    await Promise.race([dc.disconnectRequest().catch(() => {}), bound]);
  }
  dc.stopAdapter();
  // As for the listener: the adapter's pipes, which a Wine helper may keep open.
  if (dc.child) for (const stream of [dc.child.stdin, dc.child.stdout, dc.child.stderr]) stream.destroy();
  if (dc.socket) dc.socket.destroy();
  if (dc.ownListener) await dc.ownListener.stop();
}

// The output directories the adapter made under Wine's temporary directory and has not
// removed yet.
function adapterTempDirs() {
  const users = path.join(repo, 'build', 'win', 'wineprefix', 'drive_c', 'users');
  const found = [];
  for (const user of fs.existsSync(users) ? fs.readdirSync(users) : []) {
    for (const temp of ['Temp', path.join('AppData', 'Local', 'Temp')]) {
      const dir = path.join(users, user, temp);
      if (!fs.existsSync(dir)) continue;
      for (const entry of fs.readdirSync(dir))
        if (entry.startsWith('kvodbg-')) found.push(path.join(dir, entry));
    }
  }
  return found.sort();
}

// A host of this test's own: kvorun.exe and the plug-in copied under a unique name, so ps
// tells whether this session's host still runs whatever else runs on the machine.
function privateHost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-'));
  const name = `kvorun-${process.pid}-${path.basename(dir).slice(-6)}.exe`;
  fs.copyFileSync(path.join(bin, 'kvorun.exe'), path.join(dir, name));
  fs.copyFileSync(path.join(bin, 'kvodebug.ovx'), path.join(dir, 'kvodebug.ovx'));
  return {
    dir,
    path: path.join(dir, name),
    running: () => cp.execFileSync('ps', ['-eo', 'args'], { encoding: 'utf8' }).includes(name),
    remove: () => fs.rmSync(dir, { recursive: true, force: true })
  };
}

// The adapter as an editor starts it, with its process in reach: scripts/kvodbg-dap spawned
// with pipes, requests answered and events seen through a plain framing reader, and its
// exit as a promise.
class SpawnedAdapter {
  constructor() {
    this.process = cp.spawn('bash', [path.join(repo, 'scripts', 'kvodbg-dap')], {
      cwd: os.tmpdir(), stdio: ['pipe', 'pipe', 'inherit']
    });
    this.seq = 1;
    this.waiters = [];
    this.buffer = Buffer.alloc(0);
    this.exited = new Promise((resolve) =>
      this.process.on('exit', (code, signal) => resolve({ code, signal })));
    this.process.stdin.on('error', () => {}); // written after the adapter has gone
    this.process.stdout.on('data', (data) => this.read(data));
  }
  read(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    for (;;) {
      const head = this.buffer.indexOf('\r\n\r\n');
      if (head < 0) return;
      const length = Number(/Content-Length: (\d+)/.exec(this.buffer.subarray(0, head))[1]);
      if (this.buffer.length < head + 4 + length) return;
      const message = JSON.parse(this.buffer.subarray(head + 4, head + 4 + length));
      this.buffer = this.buffer.subarray(head + 4 + length);
      for (const w of this.waiters.slice()) {
        if (!w.match(message)) continue;
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(message);
      }
    }
  }
  // Resolves with the first message that matches, failing loudly after the bound.
  waitFor(what, match, bound = WAIT) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} came`)), bound);
      this.waiters.push({ match, resolve: (m) => { clearTimeout(timer); resolve(m); } });
    });
  }
  event(name) {
    return this.waitFor(`${name} event`, (m) => m.type === 'event' && m.event === name);
  }
  async request(command, args = {}) {
    const seq = this.seq++;
    const body = JSON.stringify({ seq, type: 'request', command, arguments: args });
    const answer = this.waitFor(`answer to ${command}`,
      (m) => m.type === 'response' && m.request_seq === seq);
    this.process.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    const response = await answer;
    assert.ok(response.success, `${command}: ${response.message}`);
    return response;
  }
  // Resolves once the wrapper has exited; fails loudly after the bound.
  end(bound = WAIT) {
    return Promise.race([this.exited, new Promise((resolve, reject) =>
      setTimeout(() => reject(new Error('the adapter did not exit')), bound).unref())]);
  }
  // The kvodbg.exe process that the wrapper runs.
  kvodbgPid() {
    const out = cp.execFileSync('pgrep', ['-P', String(this.process.pid), '-f', 'kvodbg\\.exe'],
      { encoding: 'utf8' });
    return Number(out.trim().split('\n')[0]);
  }
}

// Debian's Chromium, found on PATH, driven by playwright-core: headless, in a fresh profile,
// with everything that would reach out to the network turned off (the machine has none), as
// the VS Code end-to-end test (tests/vscode) runs it. Resolves with { page, close() }.
async function launchBrowser() {
  const { chromium } = require('playwright-core');
  const onPath = (process.env.PATH || '').split(path.delimiter).filter(Boolean)
    .map((dir) => path.join(dir, 'chromium'))
    .find((file) => { try { fs.accessSync(file, fs.constants.X_OK); return true; } catch { return false; } });
  assert.ok(onPath, "chromium is not on PATH: bash scripts/setup.sh installs Debian's chromium package");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kvodap-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox refuses to run as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: onPath,
    env: { ...process.env, XDG_CONFIG_HOME: path.join(profile, 'config'),
      XDG_CACHE_HOME: path.join(profile, 'cache') },
    headless: true,
    chromiumSandbox: true,
    args
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    page,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
}

module.exports = {
  assert, fs, os, path, repo, bin, examples, WAIT,
  startClient, stopClient, adapterTempDirs, eventAfter, stoppedAfter, topFrame, until, privateHost,
  refused, expectTimeline, describeEach, startListener, connect, spinScript, runPastLine,
  SpawnedAdapter, adapterStderr, launchBrowser
};
