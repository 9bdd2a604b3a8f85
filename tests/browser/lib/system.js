// Starts the real business service and the real desktop agent for browser
// tests, each in its own process group with throw-away data, and makes sure
// none of them outlives the test process.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const ADMIN_PASSWORD = 'admin-navegador-1';
export const DEMO_PASSWORD = 'demo-navegador-1';
export const DEMO_USERS = ['gerente', 'caixa', 'vendedor', 'estoquista', 'financeiro'];
export const AGENT_PORT = 48765;
export const AGENT_URL = `http://127.0.0.1:${AGENT_PORT}`;

// Relative to the repository root, so the tests find the same build from
// whichever directory they are started.
export function buildDir() {
  return path.resolve(REPO_ROOT, process.env.MERVANA_BUILD_DIR || 'build');
}

export function binaries() {
  const dir = buildDir();
  return {
    desktop: path.join(dir, 'agent', 'mervana-desktop'),
    console: path.join(dir, 'agent', 'mervana-desktop-console'),
    service: path.join(dir, 'service', 'mervana-service'),
  };
}

export function outputDir() {
  const dir = process.env.MERVANA_TEST_OUTPUT
    ? path.resolve(process.env.MERVANA_TEST_OUTPUT)
    : path.join(REPO_ROOT, 'tests', 'browser', 'output');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The programs' output of this test file, apart from that of the files run
// beside it (each test file is a process of its own).
export function logDir() {
  const name = path.basename(process.argv[1] || 'browser', '.js').replace(/\.test$/, '');
  const dir = path.join(outputDir(), 'logs', name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Every process group and temporary directory we made, so that an exit
// through a failed assertion, a timeout or a signal still cleans up.
const liveGroups = new Set();
const tempDirs = new Set();

export function makeTempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.add(dir);
  return dir;
}

export function removeTempDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  tempDirs.delete(dir);
}

function cleanUpNow() {
  for (const pid of liveGroups) killGroup(pid);
  liveGroups.clear();
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
  tempDirs.clear();
}

process.on('exit', cleanUpNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    cleanUpNow();
    process.exit(128 + os.constants.signals[signal]);
  });
}

function killGroup(pid) {
  try { process.kill(-pid, 'SIGKILL'); } catch { /* already gone */ }
}

// A child in its own process group (the agent starts xdg-open, and the
// whole group must go), writing its output to a log file kept for reading
// after a failure.
function spawnGroup(executable, args, { env, logFile }) {
  if (!fs.existsSync(executable)) {
    throw new Error(`${executable} does not exist: build it (scripts/build.sh DIR) and set MERVANA_BUILD_DIR=DIR`);
  }
  const log = fs.openSync(logFile, 'a');
  const child = spawn(executable, args, { env, detached: true, stdio: ['ignore', log, log] });
  fs.closeSync(log);
  // A test that fails before its clean-up must not keep the test process
  // alive: the exit handler ends the group.
  child.unref();
  const ended = { value: null };
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => resolve({ code: null, signal: null, error }));
  }).then((how) => {
    ended.value = how;
    // What the leader started (xdg-open) goes with it, while the group id
    // cannot yet belong to anyone else.
    if (child.pid) {
      killGroup(child.pid);
      liveGroups.delete(child.pid);
    }
    return how;
  });
  if (child.pid) liveGroups.add(child.pid);
  return { child, exited, ended };
}

// Ends the group: TERM first, KILL when it does not go within the grace
// period. Resolves when the leader has been reaped.
async function endGroup(proc, signal = 'SIGTERM', graceMs = 5000) {
  if (!proc || proc.ended.value) return;
  const pid = proc.child.pid;
  // The child is unreferenced: without a timer of ours the process could
  // end while we wait for it.
  const keepAlive = setInterval(() => {}, 1000);
  try {
    try { process.kill(-pid, signal); } catch { /* already gone */ }
    if (signal !== 'SIGKILL') {
      const done = await Promise.race([proc.exited.then(() => true), sleep(graceMs).then(() => false)]);
      if (!done) killGroup(pid);
    }
    await proc.exited;
  } finally {
    clearInterval(keepAlive);
  }
}

function tail(file, lines = 20) {
  try {
    return fs.readFileSync(file, 'utf8').trimEnd().split('\n').slice(-lines).join('\n');
  } catch {
    return '';
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// True when nothing accepts connections on the port. Connecting, not
// binding, so that we never hold the port someone else is about to take.
function portIsFree(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(false); });
    socket.once('error', (err) => resolve(err.code === 'ECONNREFUSED'));
    socket.setTimeout(1000, () => { socket.destroy(); resolve(false); });
  });
}

const PORT_WAIT_MS = 60000;

export async function waitForPortFree(port, timeoutMs = PORT_WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  while (!(await portIsFree(port))) {
    if (Date.now() > deadline) {
      throw new Error(`port ${port} on 127.0.0.1 stayed busy for ${Math.round(timeoutMs / 1000)} s ` +
        '(on the agent\'s port: someone else\'s test or a running mervana-desktop holds it)');
    }
    await sleep(250);
  }
}

// Polls until `ready()` is true, failing early when the process ends.
async function waitUntil(proc, what, logFiles, ready, timeoutMs = 30000) {
  const logs = () => logFiles.map((f) => `--- ${f}\n${tail(f)}`).join('\n');
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (proc.ended.value) {
      const { code, signal } = proc.ended.value;
      throw new Error(`${what} ended (code ${code}, signal ${signal}) before it answered\n${logs()}`);
    }
    if (await ready().catch(() => false)) return;
    if (Date.now() > deadline) {
      await endGroup(proc, 'SIGKILL');
      throw new Error(`${what} did not answer within ${timeoutMs / 1000} s\n${logs()}`);
    }
    await sleep(50);
  }
}

async function answers(url, init) {
  const res = await fetch(url, { ...init, signal: AbortSignal.timeout(2000) });
  await res.arrayBuffer();
  return res;
}

// The controls both programs share: stop() (TERM, then KILL) and kill()
// (KILL, a crash) keep the data, restart() launches again on the same data,
// dispose() also removes the given directories.
function controls(current, launch, dirs) {
  return {
    get pid() {
      const proc = current();
      return proc && !proc.ended.value ? proc.child.pid : null;
    },
    async stop() { await endGroup(current()); },
    async kill() { await endGroup(current(), 'SIGKILL'); },
    async restart() {
      await endGroup(current());
      await launch();
    },
    async dispose() {
      await endGroup(current());
      for (const dir of dirs) removeTempDir(dir);
    },
  };
}

// The host name tests map to 127.0.0.1 (launchBrowser's hostRules) to load
// the service's own page under a name that is not loopback.
export const MAPPED_HOST = 'mervana.test';

// The business service on a free loopback port with a new data directory
// (a demo company unless demo is false). It answers by the loopback names
// and by each of allowHosts (--allow-host), by default MAPPED_HOST. stop()
// and kill() keep the data, so that restart() brings it back on the same
// port and data, as after an outage; dispose() also removes the data.
export async function startService({ demo = true, env = {}, allowHosts = [MAPPED_HOST] } = {}) {
  const port = await freePort();
  const dataDir = makeTempDir('mervana-service-');
  const url = `http://127.0.0.1:${port}`;
  const logFile = path.join(logDir(), `service-${port}.log`);
  const args = ['--listen', `127.0.0.1:${port}`, '--data', dataDir];
  if (demo) args.push('--demo');
  for (const host of allowHosts) args.push('--allow-host', host);
  const childEnv = {
    ...process.env,
    MERVANA_ADMIN_PASSWORD: ADMIN_PASSWORD,
    MERVANA_DEMO_PASSWORD: DEMO_PASSWORD,
    ...env,
  };
  let proc = null;

  const launch = async () => {
    proc = spawnGroup(binaries().service, args, { env: childEnv, logFile });
    await waitUntil(proc, `mervana-service on ${url}`, [logFile],
      async () => (await answers(`${url}/unidades`)).status === 401);
  };
  await launch();

  return Object.assign(controls(() => proc, launch, [dataDir]), { url, port, dataDir, logFile });
}

// The desktop agent on its fixed port with a new home directory and an
// xdg-open that only records the address it was given. stop() and kill()
// keep the home, so that restart() brings it back with its cache and queue;
// dispose() also removes the home.
export async function startAgent({ upstream, variant = 'desktop', env = {} } = {}) {
  if (!upstream) throw new Error('startAgent needs the upstream URL');
  if (variant !== 'desktop' && variant !== 'console') throw new Error(`unknown agent variant ${variant}`);
  const executable = binaries()[variant];

  const home = makeTempDir('mervana-agent-home-');
  const bin = makeTempDir('mervana-agent-bin-');
  const launchesFile = path.join(bin, 'launches');
  fs.writeFileSync(path.join(bin, 'xdg-open'),
    `#!/bin/sh\n{ printf '%s\\n' "$1" >> '${launchesFile}'; } 2>/dev/null\n`, { mode: 0o755 });
  const dataDir = path.join(home, '.mervana');
  const logFile = path.join(logDir(), `agent-${variant}.log`);
  const childEnv = { ...process.env, ...env };
  // The agent keeps its data under APPDATA when that is set.
  delete childEnv.APPDATA;
  Object.assign(childEnv, {
    HOME: home,
    PATH: `${bin}:${process.env.PATH || '/usr/bin:/bin'}`,
    MERVANA_UPSTREAM_URL: upstream,
  });
  let proc = null;

  const startupLog = path.join(dataDir, 'startup.log');
  const launch = async () => {
    const deadline = Date.now() + PORT_WAIT_MS;
    for (;;) {
      await waitForPortFree(AGENT_PORT, Math.max(0, deadline - Date.now()));
      fs.rmSync(startupLog, { force: true });
      proc = spawnGroup(executable, [], { env: childEnv, logFile });
      try {
        // Our own start-up log must say it serves: an agent someone else
        // started meanwhile would answer the status request too.
        await waitUntil(proc, `${path.basename(executable)} on ${AGENT_URL}`, [logFile, startupLog], async () => {
          if (!fs.readFileSync(startupLog, 'utf8').includes('iniciado')) return false;
          return (await answers(`${AGENT_URL}/desktop/status`)).status === 200;
        });
        return;
      } catch (err) {
        // Someone else's agent took the port between our check and our
        // start; ours left after opening a window on theirs. Wait again.
        const lostRace = proc.ended.value && fs.existsSync(startupLog) &&
          fs.readFileSync(startupLog, 'utf8').includes('porta ocupada');
        if (!lostRace || Date.now() > deadline) throw err;
        await endGroup(proc, 'SIGKILL');
        fs.rmSync(launchesFile, { force: true });
      }
    }
  };
  await launch();

  return Object.assign(controls(() => proc, launch, [home, bin]), {
    url: AGENT_URL,
    home,
    dataDir,
    logFile,
    // Addresses the agent asked xdg-open to open, in order.
    launches() {
      return fs.existsSync(launchesFile) ? fs.readFileSync(launchesFile, 'utf8').split('\n').filter(Boolean) : [];
    },
    readDataFile(name) { return fs.readFileSync(path.join(dataDir, name), 'utf8'); },
  });
}

// A helper program of the tests (a stand-in for something outside the
// system) in its own process group like the service, its output in the log
// directory as `name`.log. `ended()` tells how it ended, if it did; `stop()`
// ends it.
export function startHelperProgram(executable, args, name, env = {}) {
  const logFile = path.join(logDir(), `${name}.log`);
  const proc = spawnGroup(executable, args, { env: { ...process.env, ...env }, logFile });
  return { logFile, ended: () => proc.ended.value, stop: () => endGroup(proc) };
}

// Runs one SQL statement with its parameters on a service's database, for
// the states no request can make yet (a unit without tills, a quote whose
// validity has passed). SQLite waits for the running service's lock.
export function runInDatabase(service, statement, params = []) {
  execFileSync('python3', ['-c', 'import json, sqlite3, sys\n' +
    'c = sqlite3.connect(sys.argv[1], timeout=30)\n' +
    'c.execute(sys.argv[2], json.loads(sys.argv[3]))\n' +
    'c.commit()', path.join(service.dataDir, 'mervana.db'), statement, JSON.stringify(params)]);
}
