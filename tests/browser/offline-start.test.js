// Starting a session without the service: from the snapshot a start left in
// this browser, and what each build does when there is none.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './lib/browser.js';
import { menuShown, shown, signIn, storage, waitForApp } from './lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent, startService } from './lib/system.js';

const NO_INTERNET = 'Sem internet: conecte uma vez para preparar este computador para o modo offline. ';

let service;

before(async () => { service = await startService(); });
after(async () => { await service?.dispose(); });

async function withBrowser(work) {
  const browser = await launchBrowser();
  try {
    return await work(browser);
  } finally {
    await browser.close();
  }
}

async function offlinePointOfSaleShown(page) {
  await waitForApp(page);
  assert.match(await page.textContent('#conteudo'), /Frente de Caixa — modo offline/);
  assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'pdv', titulo: 'Frente de Caixa' });
}

describe('the desktop build', () => {
  test('with neither the service nor a cached answer, the snapshot opens the point of sale offline', async () => {
    await withBrowser(async (browser) => {
      const page = await browser.newPage();
      let agent = await startAgent({ upstream: service.url });
      try {
        await page.goto(`${AGENT_URL}/app/`);
        await signIn(page, 'admin', ADMIN_PASSWORD);
        const before = await storage(page, 'mv_offline_session');

        // A new agent knows nothing yet, and the service is down: /me fails.
        await agent.dispose();
        await service.stop();
        agent = await startAgent({ upstream: service.url });
        await page.reload();
        await offlinePointOfSaleShown(page);
        assert.equal(await page.textContent('#perfil'), 'ADMIN');
        assert.equal((await menuShown(page)).length, 6);
        const afterStart = await storage(page, 'mv_offline_session');
        assert.deepEqual(afterStart.me, before.me);
        assert.ok(afterStart.salvo_em >= before.salvo_em);
      } finally {
        await agent.dispose();
        await service.restart();
      }
    });
  });

  test('an expired token with a snapshot starts offline too, and later requests fail with the service\'s message', async () => {
    await withBrowser(async (browser) => {
      const page = await browser.newPage();
      const agent = await startAgent({ upstream: service.url });
      try {
        await page.goto(`${AGENT_URL}/app/`);
        await signIn(page, 'admin', ADMIN_PASSWORD);
        await page.evaluate(() => localStorage.setItem('mv_token', 'expirado'));
        await page.reload();
        await offlinePointOfSaleShown(page);
        const failure = await page.evaluate(() => api('/unidades').then(() => null, (e) => e.message));
        assert.match(failure, /.+/);
        assert.doesNotMatch(failure, /Sem internet/);
      } finally {
        await agent.dispose();
      }
    });
  });

  test('without a snapshot, the sign-in panel says why and keeps the token for the next try', async () => {
    await withBrowser(async (browser) => {
      const page = await browser.newPage();
      await service.stop();
      const agent = await startAgent({ upstream: service.url });
      try {
        await page.goto(`${AGENT_URL}/app/`);
        await page.evaluate(() => localStorage.setItem('mv_token', 'algum-token'));
        await page.reload();
        await page.locator('#loginMsg').filter({ hasText: 'Sem internet' }).waitFor();
        const message = await page.textContent('#loginMsg');
        assert.ok(message.startsWith(NO_INTERNET), message);
        assert.ok(message.length > NO_INTERNET.length, 'the error\'s own message follows');
        assert.deepEqual(await shown(page, ['marketingBox', 'authOverlay', 'loginBox', 'app']),
          { marketingBox: false, authOverlay: true, loginBox: true, app: false });
        assert.equal(await storage(page, 'mv_token'), 'algum-token');
        assert.equal(await storage(page, 'mv_offline_session'), null);
        await page.click('#authOverlay .mv-auth-close');
        assert.deepEqual(await shown(page, ['marketingBox', 'authOverlay', 'app']),
          { marketingBox: true, authOverlay: false, app: false }, 'closing the panel leaves the landing page');
      } finally {
        await agent.dispose();
        await service.restart();
      }
    });
  });
});

describe('the console build', () => {
  test('keeps no snapshot, and a failed start signs out', async () => {
    await withBrowser(async (browser) => {
      const page = await browser.newPage();
      const agent = await startAgent({ upstream: service.url, variant: 'console' });
      try {
        await page.goto(`${AGENT_URL}/app/`);
        await signIn(page, 'admin', ADMIN_PASSWORD);
        assert.equal(await storage(page, 'mv_offline_session'), null);

        await page.evaluate(() => localStorage.setItem('mv_token', 'expirado'));
        await page.reload();
        await page.locator('#marketingBox').waitFor({ state: 'visible' });
        await page.waitForFunction(() => localStorage.getItem('mv_token') === null);
        assert.deepEqual(await shown(page, ['marketingBox', 'authOverlay', 'app']),
          { marketingBox: true, authOverlay: false, app: false });
        assert.match(await page.textContent('#loginMsg'), /.+/);
      } finally {
        await agent.dispose();
      }
    });
  });
});
