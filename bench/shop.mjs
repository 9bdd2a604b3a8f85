// The generated shop the screen benchmarks run on. It is made once into a
// kept directory (the demo company of this service, with the browser tests'
// passwords so the benchmarks can sign in, then the given generators), and
// copied into the service's data directory for every run, so only the first
// run pays the generators' half a minute or so.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { DEMO_PASSWORD, REPO_ROOT, binaries, startService } from '../tests/browser/lib/system.js';

const DB_FILES = ['mervana.db', 'mervana.db-wal', 'mervana.db-shm'];

function removeDatabase(dir) {
  for (const name of DB_FILES) fs.rmSync(path.join(dir, name), { force: true });
}

// The database with its write-ahead log, which may still hold commits.
function copyDatabase(from, to) {
  removeDatabase(to);
  for (const name of DB_FILES) {
    if (fs.existsSync(path.join(from, name))) fs.copyFileSync(path.join(from, name), path.join(to, name));
  }
}

// `steps`: each the generator under bench/ and its arguments, given the
// shop's directory (generate_shop.py takes the directory, others the database
// file). A shop without its mark file (made for another benchmark, or
// half made) is made again.
export async function serviceOnShop({ dir, mark, steps }) {
  const service = await startService();
  await service.stop();
  const markFile = path.join(dir, mark);
  if (!fs.existsSync(markFile)) {
    process.stderr.write(`generating the shop into ${dir} ...\n`);
    fs.mkdirSync(dir, { recursive: true });
    copyDatabase(service.dataDir, dir);
    for (const [script, ...args] of steps(dir)) {
      execFileSync('python3', [path.join(REPO_ROOT, 'bench', script), ...args],
        { stdio: ['ignore', process.stderr, process.stderr], env: { ...process.env, MERVANA_DEMO_PASSWORD: DEMO_PASSWORD } });
    }
    fs.writeFileSync(markFile, `${new Date().toISOString()} ${binaries().service}\n`);
  }
  copyDatabase(dir, service.dataDir);
  await service.restart();
  return service;
}
