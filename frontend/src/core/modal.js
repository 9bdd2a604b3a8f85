// The modal window. The page holds at most one; it closes only through its
// own buttons, so a stray click cannot throw away a half-filled form.

function mvModal(html) {
  mvCloseModal();
  var back = document.createElement('div');
  back.id = 'mv-modal-v28';
  back.className = 'mv-v28-modalback';
  back.innerHTML = '<div class="mv-v28-modal" role="dialog" aria-modal="true">' +
    '<button type="button" class="mv-v28-x" onclick="mvCloseModal()" aria-label="Fechar">×</button>' + html + '</div>';
  document.body.appendChild(back);
  return back;
}

function mvCloseModal() {
  var el = document.getElementById('mv-modal-v28');
  if (el) el.remove();
}

function openModal(titulo, corpo, rodape) {
  return mvModal('<h2>' + esc(titulo) + '</h2>' + (corpo || '') + '<div class="modalfoot">' + (rodape || '') + '</div>');
}

function closeModal() {
  mvCloseModal();
}
