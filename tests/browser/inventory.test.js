// "Inventário / Conferência de Estoque" in the browser, against the real agent
// and service: the screen as it opens, counts typed through the prompt (with
// a decimal comma, refused ones, an empty one), the differences shown and
// posted, the balances after, a balance that moved while counting, deposits
// switched with their counts kept, the search, the printed count sheet, and a
// screen that cannot open.
//
// Demo data (Loja Centro, unit 1): product n has 20 + (7n + 13d) % 80 units in
// deposit d, every ninth product 4; every minimum is 10. Deposit 1 is
// "Depósito principal", 2 "Prateleira da loja"; 49 stocked products each.
// Coffee (P0001): 40 and 53. Sugar (P0002): 47 and 60. Milk (P0009): 4.
// Cheese (P0010): 23 and 36. Each test counts products no other test counts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, createUser, freshPage, recordWrites, signIn, tableRows, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const TITLE = 'Inventário / Conferência de Estoque';
const HEADINGS = ['', 'ID', 'Código', 'Produto', 'Saldo sistema', 'Contado', 'Diferença', 'Mínimo'];

const sys = systemWithBrowser();

// A signed-in page whose dialogs are recorded as "type: message"; prompts
// take the queued answers in turn (a null answer cancels), confirmations are
// accepted unless `confirmAnswers` says no.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const promptAnswers = [];
  const confirmAnswers = [];
  page.on('dialog', (d) => {
    dialogs.push(`${d.type()}: ${d.message()}${d.type() === 'prompt' ? ` [${d.defaultValue()}]` : ''}`);
    if (d.type() === 'prompt') {
      const answer = promptAnswers.shift();
      return answer === null ? d.dismiss() : d.accept(answer);
    }
    if (d.type() === 'confirm' && confirmAnswers.length && !confirmAnswers.shift()) return d.dismiss();
    return d.accept();
  });
  await signIn(page, usuario, senha);
  return { page, dialogs, promptAnswers, confirmAnswers };
}

async function openScreen(page) {
  await page.evaluate(() => { conteudo.innerHTML = ''; });
  await page.evaluate(() => abrir('inventario', 'Inventário / Conferência'));
  await page.locator('#invTabela table').waitFor();
}

// The shown row of a product, by its code: its cells' texts.
async function rowOf(page, code) {
  const rows = await tableRows(page, '#invTabela');
  return rows.find((r) => r[2] === code);
}

// Clicks the product's row, then "Informar contagem" with the answer queued.
async function count(ctx, code, answer) {
  await ctx.page.locator('#invTabela tbody tr').filter({ has: ctx.page.locator(`td:nth-child(3):text-is("${code}")`) })
    .click();
  ctx.promptAnswers.push(answer);
  await ctx.page.getByRole('button', { name: 'Informar contagem' }).click();
}

async function balanceIn(deposit, productId) {
  const rows = await asAdmin(sys.service, 'GET', '/inventario?unidade_id=1');
  return rows.find((r) => r.deposito_id === deposit && r.id === productId).quantidade;
}

// Waits until the alert with this text has been shown.
async function alerted(dialogs, text) {
  await until(() => dialogs.includes(`alert: ${text}`));
}

describe('opening the screen', () => {
  test('the note, the toolbar in order, the first deposit chosen and its rows in the service\'s order', async () => {
    const { page } = await signedIn();
    try {
      await openScreen(page);
      assert.equal(await page.textContent('.titlebar h1'), TITLE);
      assert.equal(await page.textContent('.mv-inv-nota'),
        'Compare o saldo do sistema com a contagem física e aplique somente as diferenças.');
      assert.deepEqual(await page.$$eval('#invDeposito option', (os) => os.map((o) => [o.value, o.textContent])),
        [['1', 'Depósito principal'], ['2', 'Prateleira da loja']]);
      assert.equal(await page.getAttribute('#invBusca', 'placeholder'), 'Buscar produto ou código');
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])), [
        ['Buscar', 'btn'], ['Imprimir folha de conferência', 'btn'], ['Informar contagem', 'btn'],
        ['Usar saldo do sistema como contagem', 'btn'], ['Limpar contagens', 'btn'],
        ['FINALIZAR INVENTÁRIO', 'btn primary']]);
      assert.deepEqual(await page.$$eval('#invTabela th', (ths) => ths.map((th) => th.textContent)), HEADINGS);
      const rows = await tableRows(page, '#invTabela');
      assert.equal(rows.length, 49);
      // By name, whatever the case and accents do to the order of bytes.
      assert.equal(rows[0][3], 'Alface crespa');
      assert.deepEqual(await rowOf(page, 'P0001'), ['○', '1', 'P0001', 'Café torrado 500 g', '40', '', '', '10']);
      assert.deepEqual(await rowOf(page, 'P0009'), ['○', '9', 'P0009', 'Leite integral 1 L', '4', '', '', '10']);
      await saveScreenshot(page, 'inventory');
    } finally {
      await page.close();
    }
  });

  test('a user who may adjust but not view products gets the title and the service\'s message', async () => {
    const user = await createUser(sys.service, { perfil: 'ESTOQUISTA', allowed: ['estoque_ajustar'] });
    const { page } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => abrir('inventario', 'Inventário / Conferência'));
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), TITLE);
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
      assert.equal(await page.locator('#invTabela').count(), 0);
    } finally {
      await page.close();
    }
  });
});

describe('counting and posting', () => {
  test('counts typed the Brazilian way, refused ones, the differences, and only the changed products posted', async () => {
    const ctx = await signedIn();
    const { page, dialogs } = ctx;
    const posted = recordWrites(page, (m, p) => m === 'POST' && p === '/inventario/aplicar');
    try {
      await openScreen(page);
      await page.getByRole('button', { name: 'Informar contagem' }).click();
      await alerted(dialogs, 'Selecione um produto.');

      await count(ctx, 'P0001', '42,5');           // coffee 40 → 42.5
      assert.deepEqual(await rowOf(page, 'P0001'), ['●', '1', 'P0001', 'Café torrado 500 g', '40', '42,5', '+2.500', '10']);
      assert.equal(await page.locator('#invTabela tr.mv-inv-sel').count(), 1);
      await count(ctx, 'P0001', '1.234,5');        // a thousands point too: refused, 42.5 stays
      await alerted(dialogs, 'Quantidade inválida.');
      await count(ctx, 'P0001', '-1');
      await until(() => dialogs.filter((d) => d === 'alert: Quantidade inválida.').length === 2);
      await count(ctx, 'P0001', null);             // cancelled: nothing changes
      assert.deepEqual((await rowOf(page, 'P0001')).slice(4, 7), ['40', '42,5', '+2.500']);
      // The prompt proposed the count held, and nothing for a product not counted.
      assert.ok(dialogs.includes('prompt: Quantidade física contada: [42.5]'), dialogs.join('\n'));

      await count(ctx, 'P0009', '1');              // milk 4 → 1
      await count(ctx, 'P0010', '23');             // cheese counted as it is
      await count(ctx, 'P0003', '');               // rice, an empty answer: 0 of 54
      assert.ok(dialogs.includes('prompt: Quantidade física contada: []'), dialogs.join('\n'));
      assert.deepEqual((await rowOf(page, 'P0009')).slice(4, 7), ['4', '1', '-3.000']);
      assert.deepEqual((await rowOf(page, 'P0010')).slice(4, 7), ['23', '23', '0.000']);
      assert.deepEqual((await rowOf(page, 'P0003')).slice(4, 7), ['54', '0', '-54.000']);
      // The other rows still have no count.
      assert.deepEqual((await rowOf(page, 'P0002')).slice(5, 7), ['', '']);

      await page.getByRole('button', { name: 'FINALIZAR INVENTÁRIO' }).click();
      await alerted(dialogs, '3 item(ns) ajustado(s).');
      assert.ok(dialogs.includes('confirm: Finalizar o inventário e aplicar 3 ajuste(s)?'), dialogs.join('\n'));
      assert.equal(posted.length, 1);
      assert.deepEqual(posted[0].body, {
        unidade_id: 1, observacao: 'Inventário / Conferência', itens: [
          // In the sheet's order (by name): rice, coffee, milk; cheese, equal, not at all.
          { produto_id: 3, deposito_id: 1, quantidade_contada: 0, saldo_exibido: 54 },
          { produto_id: 1, deposito_id: 1, quantidade_contada: 42.5, saldo_exibido: 40 },
          { produto_id: 9, deposito_id: 1, quantidade_contada: 1, saldo_exibido: 4 },
        ],
      });

      // Opened again: the new balances, no counts.
      await until(async () => (await rowOf(page, 'P0001'))?.[4] === '42,5');
      assert.deepEqual(await rowOf(page, 'P0001'), ['○', '1', 'P0001', 'Café torrado 500 g', '42,5', '', '', '10']);
      assert.deepEqual((await rowOf(page, 'P0009')).slice(4, 7), ['1', '', '']);
      assert.equal(await balanceIn(1, 1), 42.5);
      assert.equal(await balanceIn(1, 9), 1);
      assert.equal(await balanceIn(1, 3), 0);
      assert.equal(await balanceIn(1, 10), 23);
      const movements = await asAdmin(sys.service, 'GET',
        '/estoque-v28/movimentos?unidade_id=1&busca=&tipo=TODOS&origem=INVENTARIO&data_ini=&data_fim=');
      assert.deepEqual(movements.map((m) => [m.codigo, m.tipo, m.quantidade]).sort(),
        [['P0001', 'ENTRADA', 2.5], ['P0003', 'SAIDA', 54], ['P0009', 'SAIDA', 3]]);

      // A posting the service refuses (a count above a million) leaves the
      // screen with its counts and the button usable again.
      await count(ctx, 'P0004', '1000001');        // beans
      await page.getByRole('button', { name: 'FINALIZAR INVENTÁRIO' }).click();
      await alerted(dialogs, 'A quantidade contada deve ser de no máximo 1.000.000 (item 1).');
      assert.deepEqual((await rowOf(page, 'P0004')).slice(5, 6), ['1.000.001']);
      assert.equal(await page.locator('#invFinalizar').isDisabled(), false);
    } finally {
      await page.close();
    }
  });

  test('a product sold while counting is reported to be counted again, the others are posted', async () => {
    const ctx = await signedIn();
    const { page, dialogs } = ctx;
    try {
      await openScreen(page);
      await page.selectOption('#invDeposito', '2');
      await count(ctx, 'P0002', '50');             // sugar in deposit 2: 60 on the sheet
      await count(ctx, 'P0010', '30');             // cheese in deposit 2: 36 → 30
      // Two sugars leave the shelf after the sheet was read.
      await asAdmin(sys.service, 'POST', '/estoque/ajuste', {
        unidade_id: 1, deposito_id: 2, produto_id: 2, quantidade: 2, tipo: 'SAIDA', observacao: 'Venda no balcão',
      });
      await page.getByRole('button', { name: 'FINALIZAR INVENTÁRIO' }).click();
      await alerted(dialogs, '1 item(ns) ajustado(s).\n\nO saldo destes produtos mudou desde a abertura da tela; ' +
        'conte-os novamente:\nP0002 — Açúcar cristal 1 kg (saldo exibido 60, saldo atual 58)');
      assert.equal(await balanceIn(2, 2), 58);
      assert.equal(await balanceIn(2, 10), 30);
    } finally {
      await page.close();
    }
  });

  test('counts kept per deposit, the search narrowing only the table, and taking or clearing the balances', async () => {
    const ctx = await signedIn();
    const { page, dialogs } = ctx;
    const posted = recordWrites(page, (m, p) => m === 'POST' && p === '/inventario/aplicar');
    try {
      await openScreen(page);
      await count(ctx, 'P0005', '7');              // oil in deposit 1
      await page.selectOption('#invDeposito', '2');
      assert.equal(await rowOf(page, 'P0005').then((r) => r[5]), '');
      await page.getByRole('button', { name: 'FINALIZAR INVENTÁRIO' }).click();
      await alerted(dialogs, 'Nenhuma diferença de contagem foi informada.');
      await page.selectOption('#invDeposito', '1');
      assert.equal(await rowOf(page, 'P0005').then((r) => r[5]), '7');

      // Each keystroke narrows by name or code, in any case.
      await page.locator('#invBusca').pressSequentially('LEITE');
      assert.deepEqual((await tableRows(page, '#invTabela')).map((r) => r[2]), ['P0009']);
      await page.fill('#invBusca', 'p000');
      assert.equal((await tableRows(page, '#invTabela')).length, 9);

      // Taken as counts, every row of the deposit (the hidden ones too) has
      // its balance: nothing differs, nothing is posted.
      await page.getByRole('button', { name: 'Usar saldo do sistema como contagem' }).click();
      await page.fill('#invBusca', '');
      await page.getByRole('button', { name: 'Buscar' }).click();
      const taken = await tableRows(page, '#invTabela');
      assert.equal(taken.length, 49);
      assert.ok(taken.every((r) => r[5] === r[4] && r[6] === '0.000'), JSON.stringify(taken.slice(0, 3)));
      await page.getByRole('button', { name: 'FINALIZAR INVENTÁRIO' }).click();
      await until(() => dialogs.filter((d) => d === 'alert: Nenhuma diferença de contagem foi informada.').length === 2);

      // Cleared in deposit 1 only: deposit 2's count stays.
      await page.selectOption('#invDeposito', '2');
      await count(ctx, 'P0006', '1');
      await page.selectOption('#invDeposito', '1');
      await page.getByRole('button', { name: 'Limpar contagens' }).click();
      assert.ok((await tableRows(page, '#invTabela')).every((r) => r[5] === '' && r[6] === ''));
      await page.selectOption('#invDeposito', '2');
      assert.equal(await rowOf(page, 'P0006').then((r) => r[5]), '1');
      assert.equal(posted.length, 0);
    } finally {
      await page.close();
    }
  });
});

describe('the count sheet', () => {
  test('printed with every row of the deposit and blank lines, and the screen back as it was', async () => {
    const ctx = await signedIn();
    const { page } = ctx;
    try {
      await openScreen(page);
      await page.selectOption('#invDeposito', '2');
      await count(ctx, 'P0007', '3');
      await page.fill('#invBusca', 'farinha');
      await page.evaluate(() => {
        window.__folhas = [];
        window.print = () => { window.__folhas.push(document.getElementById('conteudo').innerHTML); };
      });
      await page.getByRole('button', { name: 'Imprimir folha de conferência' }).click();
      await until(() => page.evaluate(() => window.__folhas.length === 1));
      const sheet = await page.evaluate(() => {
        const box = document.createElement('div');
        box.innerHTML = window.__folhas[0];
        return {
          head: Array.from(box.querySelectorAll('.mv-inv-cabeca > *')).map((e) => e.textContent),
          headings: Array.from(box.querySelectorAll('th')).map((th) => th.textContent),
          rows: Array.from(box.querySelectorAll('tbody tr')).map((tr) => Array.from(tr.cells).map((c) => c.textContent)),
        };
      });
      assert.deepEqual(sheet.head, ['FOLHA DE CONFERÊNCIA DE ESTOQUE', 'Depósito: Prateleira da loja']);
      assert.deepEqual(sheet.headings, ['ID', 'Código', 'Produto', 'Saldo sistema', 'Contagem física', 'Diferença']);
      assert.equal(sheet.rows.length, 49);  // the search does not apply
      const coffee = sheet.rows.find((r) => r[1] === 'P0001');
      assert.deepEqual(coffee, ['1', 'P0001', 'Café torrado 500 g', '53', '__________', '__________']);

      // Back: the deposit, the search and the count as they were.
      assert.equal(await page.inputValue('#invDeposito'), '2');
      assert.equal(await page.inputValue('#invBusca'), 'farinha');
      assert.deepEqual((await tableRows(page, '#invTabela')).map((r) => [r[2], r[5]]), [['P0007', '3']]);
    } finally {
      await page.close();
    }
  });
});
