// Debian's Chromium driven by playwright-core: Playwright's own browser
// builds cannot be downloaded here.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { makeTempDir, outputDir, removeTempDir } from './system.js';

export const CHROMIUM = process.env.MERVANA_CHROMIUM || '/usr/bin/chromium';

const BASE_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A persistent context on a new profile directory, because service workers
// and IndexedDB need a real profile. hostRules (for example
// 'MAP mervana.test 127.0.0.1') lets a page load under a host name that is
// neither 127.0.0.1 nor localhost.
export async function launchBrowser({ hostRules, args = [], contextOptions = {} } = {}) {
  const userDataDir = makeTempDir('mervana-chromium-');
  const allArgs = [...BASE_ARGS, ...args];
  if (hostRules) allArgs.push(`--host-resolver-rules=${hostRules}`);
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: allArgs,
      ...contextOptions,
    });
  } catch (err) {
    removeTempDir(userDataDir);
    throw err;
  }
  const handedOut = new WeakSet();
  return {
    context,
    userDataDir,
    // The context opens with one blank page; hand that out first.
    async newPage() {
      const blank = context.pages().find((p) => p.url() === 'about:blank' && !handedOut.has(p));
      const page = blank || (await context.newPage());
      handedOut.add(page);
      return page;
    },
    async close() {
      await context.close().catch(() => {});
      removeTempDir(userDataDir);
    },
  };
}

function safeName(name) {
  return name.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '');
}

// Saves a full-page PNG into the output directory and returns its path.
export async function saveScreenshot(page, name) {
  const dir = path.join(outputDir(), 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${safeName(name)}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// Errors the page reports from now on: console.error messages, uncaught
// exceptions and requests that failed at the network level. The returned
// array fills as they happen.
export function collectConsoleErrors(page) {
  const errors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (err) => errors.push(`exception: ${err.message}`));
  page.on('requestfailed', (req) => errors.push(`request failed: ${req.url()} ${req.failure()?.errorText ?? ''}`));
  return errors;
}

// Answers with status 400 or above for the page's requests under `prefix`
// (the shipped files under /app/, say), filling as they arrive.
export function collectFailedResponses(page, prefix) {
  const failed = [];
  page.on('response', (res) => {
    if (res.url().startsWith(prefix) && res.status() >= 400) failed.push(`${res.status()} ${res.url()}`);
  });
  return failed;
}
