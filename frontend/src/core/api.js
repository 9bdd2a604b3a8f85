// Every call to the service goes through api(): it adds the JSON type and the
// access token, then hands the call to the offline layer. Errors carry the
// service's own message (`detail`), ready to show to the user.
async function api(path, options) {
  options = Object.assign({}, options || {});
  var headers = Object.assign({}, options.headers || {});
  function drop(name) {
    Object.keys(headers).forEach(function (h) { if (h.toLowerCase() === name) delete headers[h]; });
  }
  drop('content-type');
  headers['Content-Type'] = 'application/json';
  if (token) {
    drop('authorization');
    headers['Authorization'] = 'Bearer ' + token;
  }
  options.headers = headers;
  if (window.MVOffline) return MVOffline.request(path, options);

  var response = await fetch(path, options);
  var data;
  try { data = JSON.parse(await response.text()); } catch (e) { data = { detail: 'Erro de resposta' }; }
  if (!response.ok) {
    var err = new Error(data && typeof data.detail === 'string' && data.detail ? data.detail : 'Erro');
    err.status = response.status;
    throw err;
  }
  return data;
}
