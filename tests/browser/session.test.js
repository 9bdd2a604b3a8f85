// Signing in and out through the agent, the start of a session, the unit
// selector and the return to the last screen, with the real service behind.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { collectConsoleErrors, saveScreenshot } from './lib/browser.js';
import { createUser, freshPage, shown, signIn, storage, submitSignIn, until, waitForApp } from './lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, DEMO_PASSWORD } from './lib/system.js';
import { systemWithBrowser } from './lib/fixture.js';

const BLOCKS = ['marketingBox', 'authOverlay', 'loginBox', 'resetBox', 'app'];

const sys = systemWithBrowser();

const newPage = () => freshPage(sys.browser);

// The service's own answer to a token, asked directly, not through the agent.
async function sessionAnswer(accessToken) {
  return fetch(`${sys.service.url}/me`, { headers: { Authorization: `Bearer ${accessToken}` } });
}

describe('the page as people see it', () => {
  for (const [width, height] of [[1366, 768], [390, 844]]) {
    test(`landing page, sign-in panel and signed-in shell at ${width}x${height}`, async () => {
      const page = await newPage();
      const errors = collectConsoleErrors(page);
      try {
        await page.setViewportSize({ width, height });
        assert.deepEqual(await shown(page, BLOCKS),
          { marketingBox: true, authOverlay: false, loginBox: false, resetBox: false, app: false });
        // Shown only once the browser has offered to install the page.
        assert.equal(await page.locator('#mvInstallBtn').isHidden(), await page.evaluate(() => _mvInstallPrompt === null));
        assert.equal(await page.locator('#mvInstallBtn').textContent(), 'Instalar no Windows');
        await saveScreenshot(page, `landing-${width}x${height}`);

        await page.getByRole('button', { name: 'Já sou cliente' }).click();
        assert.deepEqual(await shown(page, ['authOverlay', 'loginBox', 'resetBox']),
          { authOverlay: true, loginBox: true, resetBox: false });
        await saveScreenshot(page, `sign-in-${width}x${height}`);
        await page.locator('.mv-auth-close').click();
        assert.equal(await page.locator('#authOverlay').isHidden(), true);

        await signIn(page, 'admin', ADMIN_PASSWORD);
        await page.locator('#nav0 .navbtn').click();
        await saveScreenshot(page, `signed-in-${width}x${height}`);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }
});

describe('signing in', () => {
  test('a wrong password shows the service\'s message and keeps the landing page', async () => {
    const page = await newPage();
    try {
      await submitSignIn(page, 'admin', 'errada-123');
      await page.locator('#loginMsg').filter({ hasText: 'Usuário ou senha inválidos.' }).waitFor();
      assert.equal(await page.locator('#app').isHidden(), true);
      assert.equal(await storage(page, 'mv_token'), null);
    } finally {
      await page.close();
    }
  });

  test('an administrator gets the header, every store and a snapshot for offline starts', async () => {
    const page = await newPage();
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      assert.deepEqual(await shown(page, [...BLOCKS, 'unitBox']),
        { marketingBox: false, authOverlay: false, loginBox: false, resetBox: false, app: true, unitBox: true });
      assert.equal(await page.textContent('#perfil'), 'ADMIN');
      const units = await page.$$eval('#unitSel option', (os) => os.map((o) => [o.value, o.textContent]));
      assert.deepEqual(units, [['1', 'Loja Centro'], ['2', 'Loja Shopping']]);
      assert.match(await storage(page, 'mv_token'), /.+/);

      const snap = await storage(page, 'mv_offline_session');
      assert.equal(snap.me.usuario, 'admin');
      assert.deepEqual(snap.unidades.map((u) => u.nome), ['Loja Centro', 'Loja Shopping']);
      assert.equal(snap.perms.dashboard, true);
      assert.ok(Math.abs(snap.salvo_em - Date.now()) < 60000);

      // The administrator may open the dashboard: the first screen.
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'dashboard', titulo: 'Visão Geral' });
    } finally {
      await page.close();
    }
  });

  test('a user bound to one store works without the unit selector, in that store', async () => {
    const page = await newPage();
    try {
      await signIn(page, 'caixa', DEMO_PASSWORD);
      assert.equal(await page.locator('#unitBox').isHidden(), true);
      assert.equal(await page.evaluate(() => unidadeId), await page.evaluate(() => me.unidade_id));
    } finally {
      await page.close();
    }
  });

  test('choosing another store selects it and opens the overview', async () => {
    const page = await newPage();
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      await page.evaluate(() => abrir('caixa', 'Caixa'));
      await page.selectOption('#unitSel', '2');
      assert.equal(await page.evaluate(() => unidadeId), 2);
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'dashboard', titulo: 'Visão Geral' });
      assert.match(await page.evaluate(() => head('X')), /Unidade: Loja Shopping/);
    } finally {
      await page.close();
    }
  });
});

describe('returning to the last screen', () => {
  test('a reload reopens the screen last opened from the menu', async () => {
    const page = await newPage();
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      await page.locator('#nav2 .navbtn').click();
      await page.locator('#nav2 .link', { hasText: 'Histórico de caixas' }).click();
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'histcaixa', titulo: 'Histórico de caixas' });
      await page.reload();
      await waitForApp(page);
      assert.match(await page.textContent('#conteudo'), /Histórico de caixas/);
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'histcaixa', titulo: 'Histórico de caixas' });
    } finally {
      await page.close();
    }
  });

  // The first screen when the last one may not be opened: the dashboard
  // when the user has `dashboard`, else products when allowed, else finance.
  const fallbacks = [
    { allowed: ['dashboard', 'caixa_ver'], first: 'dashboard' },
    { allowed: ['produtos_ver', 'caixa_ver'], first: 'produtos' },
    { allowed: ['caixa_ver'], first: 'financeiro' },
  ];
  for (const { allowed, first } of fallbacks) {
    test(`a stored last screen the user may no longer open falls back to ${first} (${allowed.join(', ')})`, async () => {
      const user = await createUser(sys.service, { perfil: 'CAIXA', allowed });
      const page = await newPage();
      try {
        await page.evaluate(() => localStorage.setItem('mv_last_view', JSON.stringify({ k: 'usuarios', titulo: 'Usuários' })));
        await signIn(page, user.usuario, user.senha);
        assert.deepEqual(await storage(page, 'mv_last_view'), { k: first, titulo: 'Visão Geral' });
      } finally {
        await page.close();
      }
    });
  }
});

describe('signing out', () => {
  test('shows the landing page, forgets the token and the last screen, keeps the snapshot, ends the session', async () => {
    const page = await newPage();
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      const old = await page.evaluate(() => token);
      assert.equal((await sessionAnswer(old)).status, 200);
      const requests = [];
      // What goes over the network; the offline layer's copier, a worker
      // started from a blob: URL whenever the page is idle, is no request.
      page.on('request', (r) => {
        if (!r.url().startsWith('blob:')) requests.push({ method: r.method(), url: r.url(), headers: r.headers() });
      });
      const ended = page.waitForResponse((r) => r.url() === `${AGENT_URL}/auth/logout`);
      await page.getByRole('button', { name: 'Sair' }).click();
      assert.deepEqual(await shown(page, BLOCKS),
        { marketingBox: true, authOverlay: false, loginBox: false, resetBox: false, app: false });
      assert.equal(await storage(page, 'mv_token'), null);
      assert.equal(await storage(page, 'mv_last_view'), null);
      assert.equal((await storage(page, 'mv_offline_session')).me.usuario, 'admin');
      assert.equal(await page.evaluate(() => token), '');

      // One request, telling the service to end the session.
      const answer = await ended;
      assert.equal(answer.status(), 200);
      assert.deepEqual(requests.map((r) => `${r.method} ${r.url}`), [`POST ${AGENT_URL}/auth/logout`]);
      assert.equal(requests[0].headers.authorization, `Bearer ${old}`);
      // The old token is worth nothing at the service any more.
      const after = await sessionAnswer(old);
      assert.equal(after.status, 401);

      // A reload stays signed out.
      await page.reload();
      assert.equal(await page.locator('#marketingBox').isVisible(), true);
      assert.equal(await page.locator('#app').isHidden(), true);
    } finally {
      await page.close();
    }
  });

  test('does not wait for the service, nor fails without it', async () => {
    const page = await newPage();
    const exceptions = [];
    page.on('pageerror', (err) => exceptions.push(err.message));
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      // Notes when the page's sign-out request has settled, after the page's
      // own handling of its failure.
      await page.evaluate(() => {
        const realFetch = window.fetch;
        window.mvTesteSaidaResolvida = false;
        window.fetch = (...args) => {
          const answer = realFetch(...args);
          answer.then(() => {}, () => {}).then(() => { window.mvTesteSaidaResolvida = true; });
          return answer;
        };
      });
      // The service never answers the sign-out.
      const held = [];
      await page.route('**/auth/logout', (route) => { held.push(route); });
      await page.getByRole('button', { name: 'Sair' }).click();
      assert.deepEqual(await shown(page, BLOCKS),
        { marketingBox: true, authOverlay: false, loginBox: false, resetBox: false, app: false });
      assert.equal(await storage(page, 'mv_token'), null);
      assert.equal(await page.evaluate(() => token), '');
      await until(async () => held.length === 1);
      // Nor can it be reached: the failure is swallowed.
      await held[0].abort('connectionrefused');
      await page.waitForFunction(() => window.mvTesteSaidaResolvida, null, { polling: 100 });
      assert.deepEqual(exceptions, []);

      // Signed out, nothing is sent.
      await page.unroute('**/auth/logout');
      const requests = [];
      page.on('request', (r) => { if (!r.url().startsWith('blob:')) requests.push(r.url()); });
      await page.evaluate(() => sair());
      assert.deepEqual(requests, []);
    } finally {
      await page.close();
    }
  });
});
