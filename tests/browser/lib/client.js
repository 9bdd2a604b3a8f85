// What the browser tests do besides driving the page: calls to the service
// from the test itself (to set up users or check what arrived), and the few
// page steps every test file repeats.
import { ADMIN_PASSWORD, AGENT_URL } from './system.js';

// The no-break space the browser puts between "R$" and the amount.
export const NBSP = '\u00a0';

// fetch keeps the connection to the service open between calls and closes
// it itself after 4 s idle, before the service's 5 s. A test that blocks the
// event loop longer (runInDatabase waits for Python and the disk) leaves a
// connection the service has already closed, and the next call is written
// on it: "other side closed" before any answer. Such a call never reached
// the service, so it is sent once more on a new connection.
async function fetchRetryingStale(url, init) {
  try {
    return await fetch(url, init);
  } catch (err) {
    if (err?.cause?.code !== 'UND_ERR_SOCKET') throw err;
    return fetch(url, init);
  }
}

export async function call(baseUrl, token, method, path, body) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetchRetryingStale(baseUrl + path, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let data;
  try { data = JSON.parse(text); } catch { data = text; }
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return data;
}

export async function tokenFor(baseUrl, usuario, senha) {
  return (await call(baseUrl, null, 'POST', '/auth/login', { usuario, senha })).access_token;
}

// Each sign-in is a deliberately slow password check, and tests poll the
// service, so the administrator's token is kept per service.
const adminTokens = new WeakMap();

export async function adminToken(service) {
  if (!adminTokens.has(service)) adminTokens.set(service, await tokenFor(service.url, 'admin', ADMIN_PASSWORD));
  return adminTokens.get(service);
}

// A call to the service as its administrator.
export async function asAdmin(service, method, path, body) {
  return call(service.url, await adminToken(service), method, path, body);
}

export async function saleCount(service) {
  return (await asAdmin(service, 'GET', '/vendas?unidade_id=1&limite=1000')).length;
}

// Opens the till (caixa_terminal_id) of the unit unless a shift is open there
// already: the shop sells only at an open till. Demo tills: unit 1 has 1 and
// 2, unit 2 has 3.
export async function openTill(service, unit, terminal) {
  const till = await asAdmin(service, 'GET', `/caixa/resumo?unidade_id=${unit}&caixa_terminal_id=${terminal}`);
  if (till.status !== 'ABERTO') {
    await asAdmin(service, 'POST', '/caixa/abrir', { unidade_id: unit, caixa_terminal_id: terminal, valor_abertura: 0 });
  }
}

let userCount = 0;

// A new user of the given profile whose own settings replace the profile's:
// `allowed` lists the only keys set true, every other key is set false; with
// `allowed` 'all' every key is true.
export async function createUser(service, { perfil = 'VENDEDOR', allowed = [], acessoTodas = false } = {}) {
  const admin = await adminToken(service);
  const usuario = `teste${process.pid}x${++userCount}`;
  const senha = 'senha-teste-123';
  const user = await call(service.url, admin, 'POST', '/usuarios', {
    nome: `Teste ${userCount}`, usuario, senha, perfil, unidade_id: 1,
    acesso_todas_unidades: acessoTodas, hora_inicio: '', hora_fim: '',
  });
  const catalogue = await call(service.url, admin, 'GET', '/usuarios/permissoes-catalogo');
  await call(service.url, admin, 'PUT', `/usuarios/${user.id}/permissoes`, catalogue.map((c) => ({
    permissao: c.permissao, permitido: allowed === 'all' || allowed.includes(c.permissao),
  })));
  return { id: user.id, usuario, senha };
}

// A new page of the browser on the web client, with nothing stored from
// earlier tests.
export async function freshPage(browser, url = `${AGENT_URL}/app/`) {
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  return page;
}

// Fills and sends the sign-in panel, opened from the landing page's button.
export async function submitSignIn(page, usuario, senha) {
  await page.getByRole('button', { name: 'Acessar sistema' }).first().click();
  await page.fill('#usuario', usuario);
  await page.fill('#senha', senha);
  await page.locator('#loginBox').getByRole('button', { name: 'Entrar' }).click();
}

// Waits until the application shows with a screen in it.
export async function waitForApp(page) {
  await page.locator('#app').waitFor({ state: 'visible' });
  await page.locator('#conteudo > *').first().waitFor();
}

export async function signIn(page, usuario, senha) {
  await submitSignIn(page, usuario, senha);
  await waitForApp(page);
}

// A sale posted from the page through its own api(), as the point of sale
// posts it (offline layer included).
export function postSale(page, body) {
  return page.evaluate((b) => api('/vendas', { method: 'POST', body: JSON.stringify(b) }), body);
}

export async function storage(page, key) {
  return page.evaluate((k) => {
    const v = localStorage.getItem(k);
    try { return JSON.parse(v); } catch { return v; }
  }, key);
}

// The menu as shown: top item → column heading → link labels.
export async function menuShown(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('#nav .navitem')).map((item) => ({
    item: item.querySelector('.navbtn').firstChild.textContent.trim(),
    columns: Array.from(item.querySelectorAll('.col')).map((col) => ({
      heading: col.querySelector('h4').textContent,
      links: Array.from(col.querySelectorAll('.link')).map((l) => l.textContent),
    })),
  })));
}

// Which of the page's blocks are shown, by id.
export async function shown(page, ids) {
  return page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const el = document.getElementById(id);
    return [id, !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden'];
  })), ids);
}

// Polls a check made from the test until it is true. (page.waitForFunction
// would take the promise an async check returns for a true value.)
export async function until(check, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`not reached within ${timeoutMs} ms: ${check}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Replaces the page's print with a counter, window.mvPrinted, so a test can
// see that a screen asked to print without a dialog opening.
export function countPrints(page) {
  return page.evaluate(() => { window.mvPrinted = 0; window.print = () => { window.mvPrinted += 1; }; });
}

// Records the page's dialogs, each answered from `answers` (yes when none is
// queued), so a test can say no to one confirmation ahead of time.
export function recordDialogs(page) {
  const dialogs = [];
  const answers = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    if (answers.length ? answers.shift() : true) d.accept(); else d.dismiss();
  });
  return { dialogs, answers };
}

// Records the writes the page sends whose method and path `matches`, each as
// { path, body } (the JSON body, or null), with its method too when asked.
export function recordWrites(page, matches, { withMethod = false } = {}) {
  const sent = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (!matches(r.method(), url.pathname)) return;
    const body = r.postData() ? JSON.parse(r.postData()) : null;
    sent.push(withMethod ? { method: r.method(), path: url.pathname, body } : { path: url.pathname, body });
  });
  return sent;
}

// Waits until the content area's title bar reads `title`.
export async function waitTitle(page, title) {
  await page.waitForFunction((t) => document.querySelector('#conteudo .titlebar h1')?.textContent === t, title,
    { timeout: 15000 });
}

// The cells' texts of each body row of the table at `selector`.
export function tableRows(page, selector) {
  return page.$$eval(`${selector} tbody tr`, (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}
