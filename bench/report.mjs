// The browser benchmarks' figures and their Markdown table.
import os from 'node:os';

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (v) => `${v.toFixed(1)} ms`;

// Each request ([name, path]) straight from the service, without agent or
// browser: `runs` times after one not counted. Answers per request
// [name, path, p50, p95, bytes of the answer, entries in it (a list's
// length, or its `linhas`, else 1)].
export async function timeRequests(baseUrl, token, requests, runs) {
  const timed = [];
  for (const [name, target] of requests) {
    const times = [];
    let bytes = 0;
    let entries = 0;
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      const res = await fetch(baseUrl + target, { headers: { Authorization: `Bearer ${token}` } });
      const text = await res.text();
      if (!res.ok) throw new Error(`${target}: ${res.status} ${text}`);
      if (i > 0) times.push(performance.now() - t0);
      bytes = text.length;
      const data = JSON.parse(text);
      entries = Array.isArray(data) ? data.length : Array.isArray(data.linhas) ? data.linhas.length : 1;
    }
    timed.push([name, target, percentile(times, 50), percentile(times, 95), bytes, entries]);
  }
  return timed;
}

// Those figures as a Markdown table; `showPath` gives the path as shown.
export function printRequests(runs, timed, { entriesLabel = 'entries', showPath = (target) => target } = {}) {
  console.log(`\nThe same requests straight from the service (no agent, no browser), ${runs} runs each after one not counted:\n`);
  console.log(`| Request | p50 | p95 | answer | ${entriesLabel} |`);
  console.log('|---|---:|---:|---:|---:|');
  for (const [name, target, p50, p95, bytes, entries] of timed) {
    console.log(`| ${name} (\`${showPath(target)}\`) | ${ms(p50)} | ${ms(p95)} | ${(bytes / 1024).toFixed(0)} KiB | ${entries} |`);
  }
}

// rows: [case name, measured values in ms, target text]
export function printTable(title, runs, rows) {
  console.log(`${title}, ${runs} runs each; ` +
    `${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, Chromium headless.\n`);
  console.log('| Case | p50 | p95 | max | target |');
  console.log('|---|---:|---:|---:|---:|');
  for (const [name, values, target] of rows) {
    console.log(`| ${name} | ${ms(percentile(values, 50))} | ${ms(percentile(values, 95))} | ${ms(Math.max(...values))} | ${target} |`);
  }
}

// A case of a page benchmark: `run` gives [milliseconds, rows shown]; it runs
// once unmeasured (so the agent and the page hold what later runs find),
// then `runs` times, and its row goes to `rows` for printTable, "{rows}" in
// the name standing for the rows shown.
export function caseMeasurer(rows, runs) {
  return async (name, target, run) => {
    await run();
    const times = [];
    let shown = 0;
    for (let i = 0; i < runs; i++) [times[i], shown] = await run();
    rows.push([name.replace('{rows}', shown.toLocaleString('en-US')), times, target]);
  };
}

// The machine's load average before a run (os.loadavg() taken then) and now.
export function printLoad(before) {
  const load = (l) => l.map((v) => v.toFixed(2)).join(', ');
  console.log(`\nLoad average (1, 5, 15 min): ${load(before)} before, ${load(os.loadavg())} after.`);
}
