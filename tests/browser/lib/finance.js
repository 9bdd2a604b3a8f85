// What the finance screens' browser tests share: days counted from today in
// UTC (as the screens compare due dates), the changes a page sends to the
// finance service, and waiting for a list drawn anew.

// A day `offset` days from today in UTC, YYYY-MM-DD.
export function utcDay(offset) {
  const d = new Date();
  d.setUTCDate(d.getUTCDate() + offset);
  return d.toISOString().slice(0, 10);
}

// The month (YYYY-MM) `offset` months from this one, in UTC.
export function utcMonth(offset) {
  const d = new Date();
  d.setUTCDate(1);
  d.setUTCMonth(d.getUTCMonth() + offset);
  return d.toISOString().slice(0, 7);
}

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
