// Offers to install the page as an application when the browser allows it.
var _mvInstallPrompt = null;

window.addEventListener('beforeinstallprompt', function (event) {
  event.preventDefault();
  _mvInstallPrompt = event;
  document.getElementById('mvInstallBtn').classList.remove('hidden');
});

window.addEventListener('appinstalled', function () {
  _mvInstallPrompt = null;
  document.getElementById('mvInstallBtn').classList.add('hidden');
});

async function instalarMervana() {
  if (!_mvInstallPrompt) {
    alert('No Windows, abra esta página no Chrome ou Edge e use o menu do navegador → Instalar Mervana / Instalar este site como aplicativo.');
    return;
  }
  var event = _mvInstallPrompt;
  try {
    await event.prompt();
    await event.userChoice;
  } catch (e) { /* the choice is the browser's */ }
  _mvInstallPrompt = null;
}

window.addEventListener('load', function () {
  if ('serviceWorker' in navigator) {
    try {
      navigator.serviceWorker.register('/app/sw.js', { scope: '/app/' }).catch(function () {});
    } catch (e) {
      // Some browsers refuse at once instead of rejecting; the page works without it.
    }
  }
});
