// What the finance screens' browser tests share: days counted from today in
// the shop's zone (São Paulo, as the screens and the service compare due
// dates), days as the screens show them, the changes a page sends to the
// finance service, and waiting for a list drawn anew.

// São Paulo keeps UTC-3 all year (no summer time since 2019): its day is the
// UTC day of the moment three hours earlier.
const SAO_PAULO_MS = -3 * 3600 * 1000;

// A day `offset` days from today in São Paulo, YYYY-MM-DD.
export function shopDay(offset) {
  const d = new Date(Date.now() + SAO_PAULO_MS);
  d.setUTCDate(d.getUTCDate() + offset);
  return d.toISOString().slice(0, 10);
}

// A day `offset` days from today in UTC, YYYY-MM-DD, as stored times begin.
export function utcDay(offset) {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + offset);
  return d.toISOString().slice(0, 10);
}

// The month (YYYY-MM) `offset` months from this one in São Paulo.
export function shopMonth(offset) {
  const d = new Date(Date.now() + SAO_PAULO_MS);
  d.setUTCDate(1);
  d.setUTCMonth(d.getUTCMonth() + offset);
  return d.toISOString().slice(0, 7);
}

// "2026-03-31" as the screens show it, "31/03/2026"; nothing as nothing.
export function shownDay(day) {
  if (!day) return '';
  const [y, m, d] = day.split('-');
  return `${d}/${m}/${y}`;
}

// A time as the screens show it, "31/03/2026 21:05".
export const SHOWN_TIME = /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/;

// Records what the page sends to /financeiro-v28/: the query of each list
// read in `lists`, every other request with its body in `sent`.
export function recordFinanceRequests(page) {
  const sent = [];
  const lists = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (!url.pathname.startsWith('/financeiro-v28/')) return;
    if (r.method() === 'GET') {
      if (url.pathname === '/financeiro-v28/contas') lists.push(url.search);
      return;
    }
    sent.push({ method: r.method(), path: url.pathname + url.search, body: r.postData() ? JSON.parse(r.postData()) : null });
  });
  return { sent, lists };
}

// Runs an action and waits until the element `selector` is drawn anew.
export async function redrawn(page, selector, action) {
  await page.evaluate((s) => { const el = document.querySelector(s); if (el) el.dataset.antigo = '1'; }, selector);
  await action();
  await page.waitForFunction((s) => { const el = document.querySelector(s); return el && !el.dataset.antigo; },
    selector, { timeout: 15000 });
}
