// Signing in and out, and the start of a session (iniciar). A start that
// worked once leaves a snapshot of the user, stores and permissions, so that a
// later start without the service opens the point of sale in offline mode.

async function entrar() {
  msgLogin('');
  try {
    var r = await api('/auth/login', {
      method: 'POST', body: JSON.stringify({ usuario: $id('usuario').value, senha: $id('senha').value }) });
    // An answer without a token would leave every later call signed in as nobody.
    if (!r || typeof r.access_token !== 'string' || !r.access_token) throw new Error('Erro de resposta');
    token = r.access_token;
    localStorage.setItem('mv_token', token);
    me = null;
  } catch (e) {
    msgLogin(e.message);
    return;
  }
  await iniciar();
}

// The service ends the session too, best effort: the request is not waited
// for, and signing out goes on the same when the service cannot be reached.
function sair() {
  if (token) {
    fetch('/auth/logout', {
      method: 'POST',
      headers: { 'Authorization': 'Bearer ' + token, 'Content-Type': 'application/json' },
      keepalive: true
    }).catch(function () {});
  }
  localStorage.removeItem('mv_token');
  localStorage.removeItem('mv_last_view');
  token = '';
  me = null;
  esconder('app');
  esconder('loginBox');
  esconder('resetBox');
  mostrar('marketingBox');
  esconder('authOverlay');
}

function lerJsonGuardado(chave) {
  try { return JSON.parse(localStorage.getItem(chave) || 'null'); } catch (e) { return null; }
}

function mostrarUsuario() {
  $id('who').textContent = me.nome || me.usuario || '';
  $id('perfil').textContent = me.perfil || '';
}

function montarUnidades() {
  $id('unitSel').innerHTML = (unidades || []).map(function (u) {
    return '<option value="' + esc(u.id) + '"' + (u.id == unidadeId ? ' selected' : '') + '>' + esc(u.nome) + '</option>';
  }).join('');
  var livre = me.acesso_todas_unidades === true || isAdmin();
  $id('unitBox').classList.toggle('hidden', !livre);
}

function trocarUnidade(valor) {
  unidadeId = Number(valor);
  abrir('dashboard', 'Visão Geral');
}

function abrirPrimeiraTela() {
  var last = lerJsonGuardado('mv_last_view');
  if (last && last.k && v28CanKey(last.k)) return abrir(last.k, last.titulo || 'Mervana');
  if (perms.dashboard === true) return abrir('dashboard', 'Visão Geral');
  if (v28CanKey('produtos')) return abrir('produtos', 'Visão Geral');
  return abrir('financeiro', 'Visão Geral');
}

function falhaAoIniciar(err) {
  esconder('app');
  mostrar('authOverlay');
  montarPainel('loginBox');
  msgLogin('Sem internet: conecte uma vez para preparar este computador para o modo offline. ' + err.message);
}

// The console build keeps the older start: no offline snapshot, and a failed
// start signs out.
async function iniciar() {
  var comSnapshot = MV_VARIANT !== 'console';
  esconder('marketingBox');
  esconder('authOverlay');
  var snap = comSnapshot ? lerJsonGuardado('mv_offline_session') : null;
  if (!snap || typeof snap !== 'object') snap = null;
  var usouSnapshot = false;
  try {
    if (me === null) {
      try {
        me = await api('/me');
      } catch (e) {
        if (!(snap && snap.me)) throw e;
        me = snap.me;
        usouSnapshot = true;
      }
    }
    esconder('loginBox');
    mostrar('app');
    mostrarUsuario();
    try {
      var got = await Promise.all([api('/unidades'), api('/me/permissoes')]);
      unidades = got[0];
      perms = got[1];
    } catch (e) {
      if (!(snap && snap.unidades && snap.perms)) throw e;
      unidades = snap.unidades;
      perms = snap.perms;
      usouSnapshot = true;
    }
    unidadeId = Number(me.unidade_id) || Number(unidades[0] && unidades[0].id) || 1;
    montarUnidades();
    montaMenu();
    if (comSnapshot) {
      localStorage.setItem('mv_offline_session', JSON.stringify({
        me: me, unidades: unidades, perms: perms, salvo_em: Date.now() }));
    }
    if (usouSnapshot) {
      localStorage.setItem('mv_last_view', JSON.stringify({ k: 'pdv', titulo: 'Frente de Caixa' }));
      await abrirTela('pdv', 'Frente de Caixa — modo offline');
      return;
    }
    await abrirPrimeiraTela();
  } catch (err) {
    if (comSnapshot) {
      falhaAoIniciar(err);
    } else {
      msgLogin(err.message);
      sair();
    }
  }
}
