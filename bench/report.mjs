// The browser benchmarks' figures and their Markdown table.
import os from 'node:os';

export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const ms = (v) => `${v.toFixed(1)} ms`;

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
