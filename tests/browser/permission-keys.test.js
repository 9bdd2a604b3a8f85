// Every permission key the web client uses must be one the service knows:
// a key the service never grants hides its links from everyone but
// administrators, and nothing else would tell. The keys come from the
// shipped page (the permission map its screens registered, and every key its
// scripts read from `perms` or check with v28CanKey); the service's own
// catalogue comes from the running service.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/browser.js';
import { asAdmin } from './lib/client.js';
import { startService } from './lib/system.js';

let service;
let browser;

before(async () => {
  service = await startService({ demo: false });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.dispose();
});

// The permission keys the page's scripts read directly, where they read them.
function directChecks(scripts) {
  const found = [];
  const patterns = [/\bperms\.([A-Za-z_$][\w$]*)/g, /\bperms\[\s*(['"])([^'"]+)\1\s*\]/g];
  for (const pattern of patterns) {
    for (const m of scripts.matchAll(pattern)) found.push([m[m.length - 1], m[0]]);
  }
  return found;
}

test('every permission key the web client uses is in the service\'s catalogue', async () => {
  const catalogue = new Set((await asAdmin(service, 'GET', '/usuarios/permissoes-catalogo')).map((c) => c.permissao));
  const page = await browser.newPage();
  try {
    await page.goto(`${service.url}/app/`);
    const { keyPerms, scripts, checkedKeys } = await page.evaluate(() => {
      const text = Array.from(document.scripts).map((s) => s.textContent).join('\n');
      return {
        keyPerms: V28_KEY_PERM,
        scripts: text,
        // Menu keys the scripts ask v28CanKey about, and whether a screen registered them.
        checkedKeys: Array.from(text.matchAll(/v28CanKey\(\s*(['"])([^'"]+)\1\s*\)/g))
          .map((m) => [m[2], !!mvTelaDaChave(m[2])]),
      };
    });

    const used = [
      ...Object.entries(keyPerms).map(([key, perm]) => [perm, `V28_KEY_PERM.${key}`]),
      ...directChecks(scripts),
    ];
    // What this test reads must be there, or it would pass on nothing.
    assert.ok(used.some(([perm]) => perm === 'pdv_vender'), 'the permission map was read');
    assert.ok(used.some(([, where]) => where === 'perms.dashboard'), 'the scripts\' own checks were read');

    const unknown = used.filter(([perm]) => !catalogue.has(perm)).map(([perm, where]) => `${perm} (${where})`);
    assert.deepEqual(unknown, [], `permission keys the service does not know: ${unknown.join(', ')}`);

    const unregistered = checkedKeys.filter(([, known]) => !known).map(([key]) => key);
    assert.deepEqual(unregistered, [], `keys asked of v28CanKey that no screen registered: ${unregistered.join(', ')}`);
  } finally {
    await page.close();
  }
});
