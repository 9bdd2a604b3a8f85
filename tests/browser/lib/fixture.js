// The fixture most browser test files share: the service with the demo
// company, the desktop agent in front of it and a browser, started before the
// file's tests and stopped after them.
import { after, before } from 'node:test';
import { launchBrowser } from './browser.js';
import { startAgent, startService } from './system.js';

// Returns an object whose `service`, `agent` and `browser` are set once the
// file's `before` hook has run. `serviceEnv`, when given, is called first and
// answers the service's extra environment (the address of a helper the file
// starts, say).
export function systemWithBrowser({ serviceEnv } = {}) {
  const sys = { service: null, agent: null, browser: null };
  before(async () => {
    sys.service = await startService({ env: serviceEnv ? await serviceEnv() : {} });
    sys.agent = await startAgent({ upstream: sys.service.url });
    sys.browser = await launchBrowser();
  });
  after(async () => {
    await sys.browser?.close();
    await sys.agent?.dispose();
    await sys.service?.dispose();
  });
  return sys;
}
