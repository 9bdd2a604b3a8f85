// Times the web client in Chromium against the real agent and service; run
// by bench/web_client_bench.sh, which prints the Markdown table it writes.
import http from 'node:http';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent, startService } from '../tests/browser/lib/system.js';
import { printTable } from './report.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 20);

// From the start of navigation until the landing page's button works: the
// page's scripts run at the end of its body, so DOMContentLoaded is the
// moment its buttons answer; the button is then checked to be visible.
async function landing(page, url = `${AGENT_URL}/app/`) {
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  if (url.startsWith(AGENT_URL)) await page.getByRole('button', { name: 'Acessar sistema' }).first().waitFor({ state: 'visible' });
  return page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return { usable: nav.domContentLoadedEventEnd - nav.startTime, load: nav.loadEventEnd - nav.startTime };
  });
}

// From the click on "Entrar" until the first screen is in the content area
// and painted, measured inside the page.
async function signInToFirstScreen(page) {
  await page.evaluate(() => { localStorage.removeItem('mv_last_view'); conteudo.innerHTML = ''; });
  await page.getByRole('button', { name: 'Acessar sistema' }).first().click();
  await page.fill('#usuario', 'admin');
  await page.fill('#senha', ADMIN_PASSWORD);
  const elapsed = await page.evaluate(() => new Promise((resolve) => {
    let t0;
    const seen = new MutationObserver(() => {
      if (!conteudo.firstChild) return;
      seen.disconnect();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
    });
    seen.observe(conteudo, { childList: true });
    t0 = performance.now();
    document.querySelector('#loginBox button[type="submit"]').click();
  }));
  await page.evaluate(() => sair());
  return elapsed;
}

// Chromium's own floor on this machine: an empty page from a loopback server.
const emptyPage = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end('<!DOCTYPE html><html lang="pt-BR"><head><meta charset="utf-8"><title>x</title></head><body><p>x</p></body></html>');
});
await new Promise((resolve) => emptyPage.listen(0, '127.0.0.1', resolve));
const emptyUrl = `http://127.0.0.1:${emptyPage.address().port}/`;

const service = await startService();
const agent = await startAgent({ upstream: service.url });
const rows = [];
try {
  const cold = [];
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    for (const [url, into] of [[undefined, cold], [emptyUrl, floor]]) {
      const browser = await launchBrowser();
      try {
        into.push(await landing(await browser.newPage(), url));
      } finally {
        await browser.close();
      }
    }
  }
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await landing(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const warm = [];
    for (let i = 0; i < RUNS; i++) warm.push(await landing(page));
    await signInToFirstScreen(page);
    const entrar = [];
    for (let i = 0; i < RUNS; i++) entrar.push(await signInToFirstScreen(page));

    const add = (name, values, target) => rows.push([name, values, target]);
    add('Landing page usable, first visit (new profile)', cold.map((c) => c.usable), '300 ms');
    add('Landing page fully loaded, first visit', cold.map((c) => c.load), '');
    add('An empty page, first visit (the browser\'s floor here)', floor.map((c) => c.usable), '');
    add('Landing page usable, later visit (service worker)', warm.map((c) => c.usable), '300 ms');
    add('"Entrar" to first screen drawn', entrar, '1 s');
  } finally {
    await browser.close();
  }
} finally {
  await agent.dispose();
  await service.dispose();
  emptyPage.close();
}

printTable('Web client through the agent, demo company', RUNS, rows);
