// abrir(): from a menu key to its screen, as the screens registered them
// (screen-registry.js). The service refuses what the user may not do, so
// abrir itself opens whatever it is asked to.

function mostrarFalhaTela(err) {
  conteudo.innerHTML = notice(err && err.message ? err.message : String(err));
}

// Counts the screens opened, so that a screen that fails after another one
// was opened does not wipe that one out.
var mvTelaVez = 0;

// Calls the key's screen function, looked up when called; a failure while it
// starts (also a screen not present in this version) becomes a notice in the
// content area.
function abrirTela(key, titulo) {
  var vez = ++mvTelaVez;
  try {
    var tela = mvTelaDaChave(key);
    if (!tela) throw new Error('Módulo não mapeado: ' + titulo);
    var fn = window[tela.funcao];
    if (typeof fn !== 'function') throw new Error('Esta tela ainda não está disponível nesta versão: ' + titulo);
    var result = tela.argumentos === 'nenhum' ? fn() : tela.argumentos === 'titulo e chave' ? fn(titulo, key) : fn(titulo);
    if (result && typeof result.then === 'function') {
      return result.catch(function (err) {
        if (vez === mvTelaVez) mostrarFalhaTela(err);
      });
    }
    return result;
  } catch (err) {
    mostrarFalhaTela(err);
  }
}

// Without a title the screen gets the one it registered.
function abrir(key, titulo) {
  if (titulo === undefined || titulo === null) {
    var tela = mvTelaDaChave(key);
    if (tela && tela.titulo) titulo = tela.titulo;
  }
  fechaMenus();
  localStorage.setItem('mv_last_view', JSON.stringify({ k: key, titulo: titulo }));
  return abrirTela(key, titulo);
}

// Runs a global action that a later version may bring (an invoice from a
// sale, say); until then the user is told instead of nothing happening.
function mvAcao(nome) {
  var fn = window[nome];
  if (typeof fn !== 'function') {
    alert('Esta função ainda não está disponível nesta versão.');
    return;
  }
  return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}
