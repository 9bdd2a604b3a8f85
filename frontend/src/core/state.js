// The page's shared state; every screen reads it. It lives until the page is
// reloaded.
var token = localStorage.getItem('mv_token') || '';
var me = null;          // the signed-in user, as /me answers it
var unidades = [];      // the company's stores
var unidadeId = 1;      // the selected store, sent as unidade_id
var perms = {};         // permission key → true/false, as /me/permissoes answers it
var cart = [];          // the point of sale's cart
var conteudo = document.getElementById('conteudo');

function $id(id) { return document.getElementById(id); }
function mostrar(id) { $id(id).classList.remove('hidden'); }
function esconder(id) { $id(id).classList.add('hidden'); }

function isAdmin() {
  return !!me && String(me.perfil || '').toUpperCase() === 'ADMIN';
}
