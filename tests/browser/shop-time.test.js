// Dates and times as the shop lives them, in a browser whose own time zone
// is far away (Tokyo, UTC+9): a sale's time on its document reads on the
// shop's clock (São Paulo, UTC-3, or the zone the settings name), a due date
// is a calendar day shown as it is, and "today" near midnight is the shop's
// day. The zone comes with the signed-in user and is kept for offline starts.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, saveScreenshot } from './lib/browser.js';
import { asAdmin, freshPage, openTill, signIn, storage, tableRows, waitTitle } from './lib/client.js';
import { ADMIN_PASSWORD, runInDatabase, startAgent, startService } from './lib/system.js';

const sys = { service: null, agent: null, browser: null };

before(async () => {
  sys.service = await startService();
  sys.agent = await startAgent({ upstream: sys.service.url });
  sys.browser = await launchBrowser({ contextOptions: { timezoneId: 'Asia/Tokyo' } });
});

after(async () => {
  await sys.browser?.close();
  await sys.agent?.dispose();
  await sys.service?.dispose();
});

function setZone(name) {
  runInDatabase(sys.service, "DELETE FROM configuracoes WHERE chave = 'fuso_horario'");
  if (name) runInDatabase(sys.service, "INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('fuso_horario', 0, ?)", [name]);
}

async function signedIn() {
  const page = await freshPage(sys.browser);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  return page;
}

// The "Data:" of a sale's document.
async function saleDocumentDate(page, id) {
  await page.evaluate((v) => verVenda(v), id);
  await waitTitle(page, `Venda #${id}`);
  const fields = await page.$$eval('.mv-docfield', (fs) => fs.map((f) => f.textContent));
  return fields.find((f) => f.startsWith('Data:'));
}

describe('a browser in Tokyo', () => {
  test('is in Tokyo, and the session carries the shop\'s zone, kept for offline starts', async () => {
    setZone('');
    const page = await signedIn();
    try {
      assert.equal(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), 'Asia/Tokyo');
      assert.equal(await page.evaluate(() => me.fuso_horario), 'America/Sao_Paulo');
      assert.equal((await storage(page, 'mv_offline_session')).me.fuso_horario, 'America/Sao_Paulo');
    } finally {
      await page.close();
    }
  });

  test('shows a sale made at 23:59 in São Paulo on that day, and on Manaus\'s clock once the settings name Manaus', async () => {
    await openTill(sys.service, 1, 1);
    const sale = await asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 1, caixa_terminal_id: 1,
      forma_pagamento: 'DINHEIRO', valor_recebido: 20, itens: [{ produto_id: 1, quantidade: 1 }] });
    // 02:59 UTC on the 16th: 23:59 of the 15th in São Paulo, 22:59 in
    // Manaus, 11:59 of the 16th in Tokyo.
    runInDatabase(sys.service, 'UPDATE vendas SET vendido_em = ? WHERE id = ?', ['2030-03-16T02:59:00', sale.venda_id]);
    const cases = [
      { zone: '', shown: 'Data: 15/03/2030 23:59' },
      { zone: 'America/Manaus', shown: 'Data: 15/03/2030 22:59' },
      { zone: 'Terra/Atlantida', shown: 'Data: 15/03/2030 23:59' },
    ];
    for (const c of cases) {
      setZone(c.zone);
      const page = await signedIn();
      try {
        assert.equal(await saleDocumentDate(page, sale.venda_id), c.shown, c.zone);
        if (!c.zone) await saveScreenshot(page, 'shop-time-sale');
      } finally {
        await page.close();
      }
    }
    setZone('');
  });

  test('shows a due date as the calendar day it is, DD/MM/AAAA', async () => {
    const conta = await asAdmin(sys.service, 'POST', '/financeiro-v28/contas', {
      unidade_id: 1, tipo: 'RECEITA', descricao: 'Mensalidade de março', valor: 10, vencimento: '2030-03-15' });
    const page = await signedIn();
    try {
      await page.evaluate(() => abrir('receber', 'Contas a Receber'));
      await page.locator('#finTabela table[data-inteira]').waitFor();
      const row = (await tableRows(page, '#finTabela')).find((r) => r[1] === `#${conta.id}`);
      assert.deepEqual([row[4], row[7]], ['Mensalidade de março', '15/03/2030']);
    } finally {
      await page.close();
    }
  });

  test('takes today as the shop\'s day on either side of its midnight', async () => {
    const page = await signedIn();
    try {
      const cases = [
        { now: '2030-03-16T02:59:00Z', zone: 'America/Sao_Paulo', today: '2030-03-15' },
        { now: '2030-03-16T03:01:00Z', zone: 'America/Sao_Paulo', today: '2030-03-16' },
        { now: '2030-03-16T03:01:00Z', zone: 'America/Manaus', today: '2030-03-15' },
        { now: '2030-03-16T04:01:00Z', zone: 'America/Manaus', today: '2030-03-16' },
        // A zone the browser does not know (from an old snapshot): São Paulo's.
        { now: '2030-03-16T02:59:00Z', zone: 'Terra/Atlantida', today: '2030-03-15' },
        // Tokyo's own day has long begun; the year turns in São Paulo later.
        { now: '2031-01-01T02:59:00Z', zone: 'America/Sao_Paulo', today: '2030-12-31' },
      ];
      for (const c of cases) {
        await page.clock.setFixedTime(new Date(c.now));
        const today = await page.evaluate((zone) => { me.fuso_horario = zone; return mvHojeISO(); }, c.zone);
        assert.equal(today, c.today, `${c.now} in ${c.zone}`);
      }
    } finally {
      await page.close();
    }
  });

  test('reads plain days as they are and stored times on the shop\'s clock, empty for anything else', async () => {
    const page = await signedIn();
    try {
      const cases = [
        ['2027-01-16', '16/01/2027', '16/01/2027'],
        ['2030-03-16T02:59:00', '15/03/2030', '15/03/2030 23:59'],
        ['2030-03-16T03:00:00', '16/03/2030', '16/03/2030 00:00'],
        ['2030-03-16T02:59:00.250Z', '15/03/2030', '15/03/2030 23:59'],
        ['2030-03-15T23:59:00-03:00', '15/03/2030', '15/03/2030 23:59'],
        ['15/03/2030', '15/03/2030', '15/03/2030'],
        ['', '', ''],
        [null, '', ''],
        ['2030-02-30x', '', ''],
        ['amanhã', '', ''],
      ];
      const got = await page.evaluate((values) => {
        me.fuso_horario = 'America/Sao_Paulo';
        return values.map((v) => [v, mvDataBR(v), mvDataHoraBR(v)]);
      }, cases.map((c) => c[0]));
      assert.deepEqual(got, cases);
      assert.equal(await page.evaluate(() => mvSomaDiasISO('2030-02-27', 2)), '2030-03-01');
    } finally {
      await page.close();
    }
  });
});
