"""The cashier in Chromium (bench/fault_run_browser.mjs), started and
commanded from the driver: its sales go into the same ledger as the other
cashiers', and the driver takes its browser offline and back online."""

import json
import os
import queue
import subprocess
import threading
import time

from .sales import Sale
from .shop import CASHIER_PASSWORD

BENCH_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class BrowserCashier:
    def __init__(self, cashier, pool, ledger, seed, log, think=(0.05, 0.25), tries=5):
        self.cashier = cashier
        self.name = cashier.name + " (navegador)"
        self.ledger = ledger
        self.log = log
        config = {"login": cashier.login, "password": CASHIER_PASSWORD, "unit": cashier.unit,
                  "terminal": cashier.terminal, "deposit": cashier.deposit, "pool": pool, "seed": seed,
                  "think": list(think), "tries": tries}
        self._env = dict(os.environ, MERVANA_FAULT_BROWSER=json.dumps(config))
        self._events = queue.Queue()
        self._proc = None
        self.sold = 0
        self.offline = False

    def start(self, timeout=120):
        self._stderr = open(self.log, "ab")
        self._proc = subprocess.Popen(["node", os.path.join(BENCH_DIR, "fault_run_browser.mjs")], env=self._env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._stderr,
                                      start_new_session=True)
        threading.Thread(target=self._read, name="browser-events", daemon=True).start()
        self._expect("ready", timeout)

    def _read(self):
        for line in self._proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == "sale":
                self._record(event["sale"])
            else:
                self._events.put(event)
        self._events.put({"event": "ended"})

    def _record(self, s):
        sale = Sale(self.name, self.cashier.unit, self.cashier.terminal, self.cashier.deposit,
                    [tuple(i) for i in s["items"]], s["received"], op=s["op"])
        sale.made_at = s["made_at"]
        sale.attempts = s["attempts"]
        sale.errors = s["errors"]
        if sale.total != s["total"]:
            self.ledger.anomaly(self.name, f"sale {sale.op}: the page's total {s['total']} against {sale.total}")
        answer = s.get("answer")
        if answer is not None:
            if answer.get("op") != sale.op or round((answer.get("total") or 0) * 100) != sale.total:
                self.ledger.anomaly(self.name, f"sale {sale.op} answered as {answer}")
        for e in s["errors"]:
            self.ledger.refusal(e.strip(), self.name, sale.op)
        self.ledger.add(sale)
        self.ledger.told(sale, s["outcome"])
        self.sold += 1

    def _send(self, cmd):
        self._proc.stdin.write((json.dumps({"cmd": cmd}) + "\n").encode())
        self._proc.stdin.flush()

    def _expect(self, name, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"the browser cashier did not say {name} within {timeout} s")
            try:
                event = self._events.get(timeout=left)
            except queue.Empty:
                continue
            if event.get("event") == name:
                return event
            if event.get("event") in ("error", "ended"):
                raise RuntimeError(f"the browser cashier failed: {event.get('message', 'it ended')}")

    def set_offline(self, offline):
        self._send("offline" if offline else "online")
        self._expect("offline" if offline else "online", 30)
        self.offline = offline

    def pending(self):
        self._send("pending")
        return self._expect("pending", 30)["count"]

    def touch(self):
        """A read of the page, as an open point of sale makes now and then."""
        self._send("touch")
        self._expect("touched", 30)

    def stop_selling(self, timeout=120):
        self._send("stop")
        self._expect("stopped", timeout)

    def close(self):
        if self._proc is None:
            return
        if self._proc.poll() is None:
            try:
                self._send("quit")
                self._proc.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self._proc.poll() is None:
            os.killpg(self._proc.pid, 9)
            self._proc.wait()
        self._stderr.close()
