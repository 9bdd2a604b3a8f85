// The sign-in overlay over the landing page, with its two panels: sign-in and
// password reset. Only one panel is shown in the overlay's mount at a time.

function msgLogin(texto) { $id('loginMsg').textContent = texto || ''; }
function msgReset(texto) { $id('resetMsg').textContent = texto || ''; }

function montarPainel(id) {
  var mount = $id('authMount');
  var panel = $id(id);
  if (panel.parentNode !== mount) mount.appendChild(panel);
  Array.prototype.forEach.call(mount.children, function (other) {
    if (other !== panel) other.classList.add('hidden');
  });
  mostrar(id);
}

function mostrarLoginMarketing() {
  mostrar('authOverlay');
  montarPainel('loginBox');
  msgLogin('');
  $id('usuario').focus();
}

function fecharAuthMarketing() {
  esconder('authOverlay');
  // After a start that failed, neither the application nor the landing page
  // is shown: the landing page comes back instead of an empty page.
  if ($id('app').classList.contains('hidden')) mostrar('marketingBox');
}

function mostrarRecuperacaoSenha() {
  montarPainel('resetBox');
  $id('reset_usuario').value = $id('usuario').value;
  $id('reset_codigo').value = '';
  $id('reset_nova').value = '';
  $id('reset_nova2').value = '';
  esconder('resetConfirmArea');
  msgReset('');
}

function voltarLogin() {
  montarPainel('loginBox');
  msgLogin('');
}

async function solicitarCodigoSenha() {
  msgReset('Enviando código...');
  var usuario = $id('reset_usuario').value.trim();
  if (!usuario) { msgReset('Informe seu e-mail ou usuário.'); return; }
  try {
    var r = await api('/auth/esqueci-senha', { method: 'POST', body: JSON.stringify({ usuario: usuario }) });
    mostrar('resetConfirmArea');
    msgReset((r && r.mensagem) || 'Código enviado. Verifique seu e-mail.');
  } catch (e) {
    msgReset(e.message);
  }
}

async function confirmarNovaSenha() {
  msgReset('');
  var usuario = $id('reset_usuario').value.trim();
  var codigo = $id('reset_codigo').value.trim();
  var nova = $id('reset_nova').value;
  if (!usuario || !codigo) { msgReset('Informe o usuário e o código recebido.'); return; }
  if (nova.length < 8) { msgReset('A nova senha deve ter pelo menos 8 caracteres.'); return; }
  if (nova !== $id('reset_nova2').value) { msgReset('As senhas não conferem.'); return; }
  try {
    var r = await api('/auth/redefinir-senha', {
      method: 'POST', body: JSON.stringify({ usuario: usuario, codigo: codigo, nova_senha: nova }) });
    $id('usuario').value = usuario;
    $id('senha').value = '';
    voltarLogin();
    msgLogin((r && r.mensagem) || 'Senha redefinida. Entre com a nova senha.');
  } catch (e) {
    msgReset(e.message);
  }
}
