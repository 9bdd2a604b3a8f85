// The service worker keeps the page's own files, so the page opens even when
// the agent is gone; API calls never pass through it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { until } from './lib/client.js';
import { AGENT_URL } from './lib/system.js';
import { systemWithBrowser } from './lib/fixture.js';

const sys = systemWithBrowser();

test('a first visit keeps the shell; without the agent the page still opens, and unknown files get the page', async () => {
  const page = await sys.browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await until(() => page.evaluate(async () => {
    const names = await caches.keys();
    if (!names.includes('mervana-shell-v1')) return false;
    return (await (await caches.open('mervana-shell-v1')).keys()).length >= 3;
  }));
  const kept = await page.evaluate(async () =>
    (await (await caches.open('mervana-shell-v1')).keys()).map((r) => new URL(r.url).pathname).sort());
  for (const path of ['/app/', '/app/index.html', '/app/offline-bootstrap.js']) assert.ok(kept.includes(path), path);
  assert.deepEqual(await page.evaluate(() => caches.keys()), ['mervana-shell-v1']);

  // Once it controls the page, an API call goes to the network, never to it.
  await page.reload();
  const me = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/unidades'),
    page.evaluate(() => fetch('/unidades')),
  ]);
  assert.equal(me[0].fromServiceWorker(), false);

  await sys.agent.stop();
  try {
    const response = await page.reload();
    assert.equal(response.fromServiceWorker(), true);
    assert.equal(await page.title(), 'Mervana');
    assert.equal(await page.locator('#marketingBox').isVisible(), true);
    assert.equal(await page.evaluate(() => typeof MVOffline.request), 'function');

    const other = await page.goto(`${AGENT_URL}/app/nunca-guardado.js`);
    assert.equal(other.fromServiceWorker(), true);
    assert.equal(await page.title(), 'Mervana');
  } finally {
    await sys.agent.restart();
  }
});
