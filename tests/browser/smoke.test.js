// The harness itself against the real programs: the agent's page in
// Chromium for each variant, the service's own page under a host name that
// is not loopback, and signing in through the agent.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { until } from './lib/client.js';
import { collectFailedResponses, launchBrowser, saveScreenshot } from './lib/browser.js';
import { ADMIN_PASSWORD, AGENT_URL, DEMO_PASSWORD, startAgent, startService } from './lib/system.js';

const MAPPED_HOST = 'mervana.test';

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await launchBrowser({ hostRules: `MAP ${MAPPED_HOST} 127.0.0.1` });
});

after(async () => {
  await browser?.close();
  await service?.dispose();
});

async function openPage(url, shotName) {
  const page = await browser.newPage();
  const failed = collectFailedResponses(page, new URL('/app/', url).href);
  const response = await page.goto(url, { waitUntil: 'load' });
  await saveScreenshot(page, shotName);
  const variant = await page.locator('meta[name="mervana-variant"]').getAttribute('content');
  return { page, response, failed, title: await page.title(), variant };
}

for (const variant of ['desktop', 'console']) {
  describe(`the ${variant} agent`, () => {
    let agent;
    before(async () => { agent = await startAgent({ upstream: service.url, variant }); });
    after(async () => { await agent?.dispose(); });

    test('serves the web client under /app/ with its own variant marked', async () => {
      const { page, response, failed, title, variant: marked } = await openPage(`${AGENT_URL}/app/`, `agent-${variant}`);
      try {
        assert.equal(response.status(), 200);
        assert.equal(title, 'Mervana');
        assert.equal(marked, variant);
        assert.deepEqual(failed, [], 'the page asked for files under /app/ that are not served');
      } finally {
        await page.close();
      }
    });

    test('opens the browser on its page through xdg-open, never a real one', async () => {
      await until(() => agent.launches().length > 0, 5000);
      assert.deepEqual(agent.launches(), [`${AGENT_URL}/app/`]);
    });
  });
}

describe('the service', () => {
  test(`serves the web client under a host name that is not loopback (${MAPPED_HOST})`, async () => {
    const url = `http://${MAPPED_HOST}:${service.port}/app/`;
    const { page, response, failed, title, variant } = await openPage(url, 'service-mapped-host');
    try {
      assert.equal(response.status(), 200);
      assert.equal(new URL(page.url()).host, `${MAPPED_HOST}:${service.port}`);
      assert.equal(title, 'Mervana');
      assert.equal(variant, 'desktop');
      assert.deepEqual(failed, [], 'the page asked for files under /app/ that are not served');
    } finally {
      await page.close();
    }
  });
});

describe('signing in through the agent', () => {
  let agent;
  before(async () => { agent = await startAgent({ upstream: service.url }); });
  after(async () => { await agent?.dispose(); });

  const signIn = (usuario, senha) => fetch(`${agent.url}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ usuario, senha }),
  });

  for (const [usuario, senha, perfil] of [
    ['admin', ADMIN_PASSWORD, 'ADMIN'],
    ['caixa', DEMO_PASSWORD, 'CAIXA'],
    ['gerente', DEMO_PASSWORD, 'GERENTE'],
  ]) {
    test(`${usuario} gets a token that /me accepts`, async () => {
      const login = await signIn(usuario, senha);
      const loginBody = await login.json();
      assert.equal(login.status, 200, JSON.stringify(loginBody));
      assert.equal(typeof loginBody.access_token, 'string');

      const me = await fetch(`${agent.url}/me`, { headers: { Authorization: `Bearer ${loginBody.access_token}` } });
      const meBody = await me.json();
      assert.equal(me.status, 200, JSON.stringify(meBody));
      assert.equal(meBody.usuario, usuario);
      assert.equal(meBody.perfil, perfil);
    });
  }

  test('a wrong password is refused and /me without a token is 401', async () => {
    const login = await signIn('admin', `${ADMIN_PASSWORD}-errada`);
    assert.equal(login.status, 401);
    const me = await fetch(`${agent.url}/me`);
    assert.equal(me.status, 401);
  });
});
