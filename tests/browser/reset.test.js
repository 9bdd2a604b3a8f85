// The password reset panel: what it refuses on the page without sending
// anything, and the whole road with a code from the service's outbox.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { shown, signIn } from './lib/client.js';
import { AGENT_URL, DEMO_PASSWORD } from './lib/system.js';
import { systemWithBrowser } from './lib/fixture.js';

const sys = systemWithBrowser();

async function openReset(page, usuario = '') {
  await page.goto(`${AGENT_URL}/app/`);
  await page.getByRole('button', { name: 'Acessar sistema' }).first().click();
  await page.fill('#usuario', usuario);
  await page.getByRole('button', { name: 'Esqueci minha senha' }).click();
}

function apiRequests(page) {
  const sent = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/auth/')) sent.push(r.url()); });
  return sent;
}

describe('the reset panel', () => {
  test('takes the place of the sign-in panel with the user copied and everything else empty', async () => {
    const page = await sys.browser.newPage();
    try {
      await openReset(page, 'gerente');
      await page.evaluate(() => { document.getElementById('reset_codigo').value = 'old'; });
      await page.getByRole('button', { name: 'Voltar ao login' }).click();
      await page.getByRole('button', { name: 'Esqueci minha senha' }).click();
      assert.deepEqual(await shown(page, ['authOverlay', 'loginBox', 'resetBox', 'resetConfirmArea']),
        { authOverlay: true, loginBox: false, resetBox: true, resetConfirmArea: false });
      assert.equal(await page.inputValue('#reset_usuario'), 'gerente');
      assert.equal(await page.inputValue('#reset_codigo'), '');
      assert.equal(await page.textContent('#resetBox h2'), 'REDEFINIR SENHA');
      assert.equal(await page.getAttribute('#reset_codigo', 'maxlength'), '6');
      assert.equal(await page.getAttribute('#reset_codigo', 'inputmode'), 'numeric');
      await page.getByRole('button', { name: 'Voltar ao login' }).click();
      assert.deepEqual(await shown(page, ['loginBox', 'resetBox']), { loginBox: true, resetBox: false });
    } finally {
      await page.close();
    }
  });

  const refusals = [
    { name: 'an empty user when asking for a code', button: 'Enviar código', fields: { reset_usuario: '   ' },
      message: 'Informe seu e-mail ou usuário.' },
    { name: 'a missing code', button: 'Salvar nova senha',
      fields: { reset_usuario: 'gerente', reset_codigo: ' ', reset_nova: 'nova-senha-1', reset_nova2: 'nova-senha-1' },
      message: 'Informe o usuário e o código recebido.' },
    { name: 'a missing user', button: 'Salvar nova senha',
      fields: { reset_usuario: '', reset_codigo: '123456', reset_nova: 'nova-senha-1', reset_nova2: 'nova-senha-1' },
      message: 'Informe o usuário e o código recebido.' },
    { name: 'a password of 7 characters', button: 'Salvar nova senha',
      fields: { reset_usuario: 'gerente', reset_codigo: '123456', reset_nova: '1234567', reset_nova2: '1234567' },
      message: 'A nova senha deve ter pelo menos 8 caracteres.' },
    { name: 'a confirmation that differs', button: 'Salvar nova senha',
      fields: { reset_usuario: 'gerente', reset_codigo: '123456', reset_nova: 'nova-senha-1', reset_nova2: 'nova-senha-2' },
      message: 'As senhas não conferem.' },
  ];
  for (const { name, button, fields, message } of refusals) {
    test(`refuses ${name} on the page and sends nothing`, async () => {
      const page = await sys.browser.newPage();
      try {
        await openReset(page);
        await page.evaluate(() => document.getElementById('resetConfirmArea').classList.remove('hidden'));
        for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
        const sent = apiRequests(page);
        await page.getByRole('button', { name: button }).click();
        assert.equal(await page.textContent('#resetMsg'), message);
        assert.deepEqual(sent, []);
      } finally {
        await page.close();
      }
    });
  }

  test('a code from the e-mail sets a new password that then signs in', async () => {
    const page = await sys.browser.newPage();
    try {
      await openReset(page, 'gerente');
      await page.getByRole('button', { name: 'Enviar código' }).click();
      await page.locator('#resetConfirmArea').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#resetMsg'),
        'Se o usuário existir, enviamos um código de 6 dígitos válido por 15 minutos.');

      const outbox = path.join(sys.service.dataDir, 'outbox');
      const mails = fs.readdirSync(outbox).map((f) => fs.readFileSync(path.join(outbox, f), 'utf8'));
      const code = mails.map((m) => /senha é (\d{6})/.exec(m)).find(Boolean)[1];

      // A wrong code is the service's to refuse; its message shows unchanged.
      await page.fill('#reset_codigo', code === '000000' ? '111111' : '000000');
      await page.fill('#reset_nova', 'nova-senha-gerente');
      await page.fill('#reset_nova2', 'nova-senha-gerente');
      await page.getByRole('button', { name: 'Salvar nova senha' }).click();
      await page.locator('#resetMsg').filter({ hasText: 'Código inválido' }).waitFor();

      await page.fill('#reset_codigo', code);
      await page.getByRole('button', { name: 'Salvar nova senha' }).click();
      await page.locator('#loginBox').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#loginMsg'), 'Senha redefinida. Entre com a nova senha.');
      assert.equal(await page.inputValue('#usuario'), 'gerente');
      assert.equal(await page.inputValue('#senha'), '');
      assert.equal(await page.locator('#resetBox').isHidden(), true);

      await page.fill('#senha', DEMO_PASSWORD);
      await page.locator('#loginBox').getByRole('button', { name: 'Entrar' }).click();
      await page.locator('#loginMsg').filter({ hasText: 'Usuário ou senha inválidos.' }).waitFor();

      await page.goto(`${AGENT_URL}/app/`);
      await signIn(page, 'gerente', 'nova-senha-gerente');
    } finally {
      await page.close();
    }
  });
});
