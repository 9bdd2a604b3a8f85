// The small reads of bench/agent_at_size.mjs, on a thread of their own so
// that the main thread's big answers never delay their timing. Messages:
// 'start' begins reading, 'mark' and 'stop' answer the times since the
// last message (and 'stop' ends the reading).
import { parentPort, workerData } from 'node:worker_threads';

let times = [];
let running = false;

async function loop() {
  while (running) {
    const t0 = performance.now();
    const res = await fetch(workerData.url, { headers: { Authorization: `Bearer ${workerData.token}` } });
    await res.text();
    times.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 5));
  }
}

parentPort.on('message', (phase) => {
  if (phase === 'start') {
    running = true;
    times = [];
    loop();
    parentPort.postMessage([]);
    return;
  }
  const seen = times;
  times = [];
  if (phase === 'stop') running = false;
  parentPort.postMessage(seen);
});
