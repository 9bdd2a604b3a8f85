// The stand-in state authoriser of the fiscal tests (tests/fiscal/
// authoriser_standin.py) on 127.0.0.1: SOAP over TLS, a client certificate
// issued by the given authority required, every invoice checked against the
// official schemas and its signature. The service is pointed at it through
// MERVANA_NFE_AUTORIZADOR_URL and MERVANA_NFE_CA_FILE (`serviceEnv`).
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { REPO_ROOT, logDir, makeTempDir, startHelperProgram } from './system.js';

// The python3 the PATH offers, by its whole path.
function python3() {
  const found = (process.env.PATH || '/usr/bin:/bin').split(':').map((d) => path.join(d, 'python3'))
    .find((f) => fs.existsSync(f));
  if (!found) throw new Error('python3 is not on the PATH: the stand-in authoriser needs it');
  return found;
}

export async function startAuthoriser({ clientCa, timeoutMs = 30000 }) {
  const dir = makeTempDir('mervana-authoriser-');
  // The log keeps earlier runs' lines: only what this start writes counts.
  const logFile = path.join(logDir(), 'authoriser.log');
  const from = fs.existsSync(logFile) ? fs.statSync(logFile).size : 0;
  const program = startHelperProgram(python3(), [path.join(REPO_ROOT, 'tests', 'fiscal', 'authoriser_standin.py'),
    '--dir', dir, '--client-ca', clientCa, '--schemas', path.join(REPO_ROOT, 'service', 'src', 'fiscal', 'schemas')],
  'authoriser');
  // It prints one JSON line with its address once it listens.
  const deadline = Date.now() + timeoutMs;
  let started = null;
  while (!started) {
    const line = fs.readFileSync(program.logFile).subarray(from).toString('utf8').split('\n')
      .find((l) => l.startsWith('{"port"'));
    if (line) started = JSON.parse(line);
    else if (program.ended()) throw new Error(`the stand-in authoriser ended:\n${fs.readFileSync(program.logFile, 'utf8')}`);
    else if (Date.now() > deadline) throw new Error(`the stand-in authoriser did not start within ${timeoutMs} ms`);
    else await sleep(50);
  }
  return {
    url: started.url,
    caFile: started.ca_file,
    serviceEnv: { MERVANA_NFE_AUTORIZADOR_URL: started.url, MERVANA_NFE_CA_FILE: started.ca_file },
    // The next requests of a service answered as told, one line each:
    // "authorisation reject 539", say.
    script(lines) {
      fs.appendFileSync(path.join(dir, 'script'), lines.map((l) => `${l}\n`).join(''));
    },
    // What reached it, one record per request.
    requests() {
      const file = path.join(dir, 'requests.jsonl');
      return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
    },
    stop: program.stop,
  };
}
