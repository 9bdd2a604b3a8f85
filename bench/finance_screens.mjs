// Times the finance screens on the generated shop with two years of accounts
// (bench/generate_shop.py, then bench/generate_accounts.py: about 50,000
// accounts over three stores) in Chromium, through the real agent in front of
// the real service; run by bench/finance_screens.sh, which prints the
// Markdown tables it writes.
//
// Each case is timed inside the page, from the call until its table is in
// the page and the next frame has been painted (a timer set in a
// requestAnimationFrame callback runs after that frame). Then each screen's
// requests are timed straight from the service, without agent or browser.
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn, tokenFor } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { printRequests, printTable, timeRequests, caseMeasurer, printLoad } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
// The shop with its accounts is kept here and copied for every run of this
// script, so only the first run pays the generators' half a minute or so.
const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-bench-finance-shop');
const SHOP_MARK = 'made-for-finance-bench';
const SHOP_STEPS = (dir) => [['generate_shop.py', dir], ['generate_accounts.py', dir]];
// The demo client the generator makes buy on account every week in every
// store: hundreds of accounts.
const RESTAURANT = 5;

// Runs `start` in the page and waits until a table with `text` somewhere in
// the content is drawn and painted. Answers the time and the table's rows.
// With `whole`, waits until the cash flow's table holds every entry (it draws
// the first rows with the totals, then the others once those are painted).
function timed(page, start, args, text, whole = false) {
  return page.evaluate(async ([s, a, t, w]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const t0 = performance.now();
    await window[s](...a);
    const deadline = t0 + 30000;
    const all = () => !w || document.querySelectorAll('#fcResultado tbody tr').length ===
      Number($id('fcResultado').getAttribute('data-linhas'));
    const ready = () => document.querySelector('#conteudo table tbody') && (!t || conteudo.textContent.includes(t)) &&
      all();
    while (!ready() && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    await painted();
    return [performance.now() - t0, document.querySelectorAll('#conteudo table tbody tr').length];
  }, [start, args, text, whole]);
}

function emptied(page) {
  return page.evaluate(async () => {
    conteudo.innerHTML = '';
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });
}

function utcDay(offsetDays) {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + offsetDays);
  return d.toISOString().slice(0, 10);
}

const loadBefore = os.loadavg();
const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
let direct = [];
const yearFrom = utcDay(-365);
const yearTo = utcDay(-1);
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  const has = await page.evaluate(() => ({
    contas: typeof contasV28 === 'function',
    resumo: typeof financeiroResumoV28 === 'function',
    fluxo: typeof fluxoCaixa === 'function',
    extrato: typeof contatoExtratoV28 === 'function',
  }));

  const measure = caseMeasurer(rows, RUNS);

  if (has.contas) {
    await measure('"Contas a Receber" opened with its totals, {rows} rows drawn', '300 ms', async () => {
      await emptied(page);
      return timed(page, 'abrir', ['receber', 'Contas a receber'], 'Em aberto');
    });
  }
  if (has.resumo) {
    await measure('"Financeiro" (the overview) opened with its five totals, {rows} rows drawn', '300 ms', async () => {
      await emptied(page);
      return timed(page, 'abrir', ['financeiro', 'Resumo financeiro'], 'Saldo realizado');
    });
  }
  if (has.fluxo) {
    await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
    await page.locator('#fcResultado table').waitFor();
    for (const [modo, whole] of [['REALIZADO', false], ['REALIZADO', true], ['PROJETADO', false], ['PROJETADO', true]]) {
      const drawn = whole ? 'the whole list of {rows} rows laid out' : 'its totals and first rows drawn';
      await measure(`"Fluxo de Caixa", ${modo} ${yearFrom} to ${yearTo} applied, ${drawn}`, whole ? '' : '300 ms',
        async () => {
          await page.evaluate(async ([de, ate, m]) => {
            $id('fcDataIni').value = de; $id('fcDataFim').value = ate; $id('fcModo').value = m;
            $id('fcResultado').innerHTML = '';
            await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
          }, [yearFrom, yearTo, modo]);
          return timed(page, 'carregarFluxoV28', [], ' — Entradas: ', whole);
        });
    }
  }
  if (has.extrato) {
    await measure(`A client's statement (${RESTAURANT}, every account) opened, {rows} rows drawn`, '100 ms', async () => {
      await emptied(page);
      return timed(page, 'contatoExtratoV28', ['clientes', { id: RESTAURANT, nome: 'Restaurante Sabor Caseiro' }],
        'Em aberto: ');
    });
  }
  const missing = Object.keys(has).filter((k) => !has[k]);
  if (missing.length) process.stderr.write(`the built page lacks ${missing.join(', ')}: those screens are left out\n`);

  // The same requests straight from the service (p50 of RUNS), and their size.
  const token = await tokenFor(service.url, 'admin', ADMIN_PASSWORD);
  const requests = [
    ['Receivables of Loja Centro (the list, at most 1,000)',
      '/financeiro-v28/contas?unidade_id=1&tipo=RECEITA&status=TODOS&busca='],
    ['Their summary', '/financeiro-v28/resumo?unidade_id=1&tipo=RECEITA'],
    ['Payables of Loja Centro (the list, at most 1,000)',
      '/financeiro-v28/contas?unidade_id=1&tipo=DESPESA&status=TODOS&busca='],
    ['Their summary', '/financeiro-v28/resumo?unidade_id=1&tipo=DESPESA'],
    [`Cash flow, realised, ${yearFrom} to ${yearTo}`,
      `/fluxo-v28?unidade_id=1&data_ini=${yearFrom}&data_fim=${yearTo}&modo=REALIZADO&incluir_vencidos=true`],
    [`Cash flow, projected, ${yearFrom} to ${yearTo}`,
      `/fluxo-v28?unidade_id=1&data_ini=${yearFrom}&data_fim=${yearTo}&modo=PROJETADO&incluir_vencidos=true`],
    ['Cash flow, realised, the current month',
      '/fluxo-v28?unidade_id=1&data_ini=&data_fim=&modo=REALIZADO&incluir_vencidos=true'],
    [`Statement of client ${RESTAURANT}, every account`, `/clientes-v28/${RESTAURANT}/extrato?data_ini=&data_fim=`],
  ];
  direct = await timeRequests(service.url, token, requests, RUNS);
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable('Finance screens on the generated shop with two years of accounts, through the agent', RUNS, rows);
printLoad(loadBefore);
printRequests(RUNS, direct, { showPath: (target) => target.split('?')[0] });
