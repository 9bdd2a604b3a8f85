#!/usr/bin/env python3
"""The fault run: several cashiers sell without pause through the real agent
in front of the real service while the connection fails under them, and at
the end nothing may be lost or counted twice.

    bench/fault_run.py [--form short|long] [--seed N] [--report PATH] [--agent console|desktop]
                       [--no-browser] [--keep]

Faults: the service stopped (SIGTERM) and killed (SIGKILL) and started again
on the same database, some kills struck as a sale reaches it; a fault proxy
between agent and service that refuses, hangs or answers slowly; the agent
killed (SIGKILL) and started again on its data directory, some kills as a
sale passes and some while it replays its queue; and a cashier in Chromium
whose browser goes offline and online again, so its sales wait in the
browser's own queue. The faults' schedule comes from the seed, printed at the
start; the same seed gives the same schedule.

When the selling ends every queue must drain (the agent's queue.json and
/desktop/status, the browser's IndexedDB queue), each wait with a deadline;
then the service's data is checked (faultrun/checks.py). The report is
printed and written to --report; the exit status is 1 when a check fails.

The short form (in scripts/test.sh) sells a few hundred sales in the demo
company with a handful of each fault and takes under three minutes. The long
form sells at least 10,000 sales with 100 service outages and 20 agent kills
in the generated shop (bench/generate_shop.py, kept in BENCH_SHOP_DIR, by
default $TMPDIR/mervana-bench-shop, made there on the first run), with one
outage long enough for the agent to queue 1,000 sales.

The agent's port 127.0.0.1:48765 is fixed: run it where nothing else holds it
(scripts/test.sh runs it in a network namespace of its own).

Environment: MERVANA_BUILD_DIR (default build), BENCH_SHOP_DIR, TMPDIR.
"""

import argparse
import itertools
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from faultrun import checks, report, shop as shops  # noqa: E402
from faultrun.browser import BrowserCashier  # noqa: E402
from faultrun.cashier import HttpCashier  # noqa: E402
from faultrun.faults import Faults, draw_schedule  # noqa: E402
from faultrun.http import Client, HttpFailure  # noqa: E402
from faultrun.processes import AGENT_URL, Agent, Service, free_port  # noqa: E402
from faultrun.proxy import FaultProxy  # noqa: E402
from faultrun.sales import QUEUED, Ledger  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The executable of each agent and how long it waits for the service.
AGENTS = {"console": ("mervana-desktop-console", 7), "desktop": ("mervana-desktop", 2)}

FORMS = {
    "short": {
        "shop": "fixture", "http_cashiers": 3, "pool": 20, "top_up": 5000, "opening_cash": 10000,
        "think": (0.3, 0.7), "reread_every": 20, "min_sales": 0, "drain_timeout": 90, "long_outage_at": None,
        "gaps": (0.5, 3.0),
        "counts": {"service-term": 3, "service-kill": 4, "refuse": 2, "hang": 2, "slow": 3, "agent-kill": 4,
                   "browser-offline": 3},
    },
    "long": {
        "shop": "generated", "http_cashiers": 5, "pool": 300, "top_up": 1000, "opening_cash": 20000,
        "think": (0.05, 0.25), "reread_every": 50, "min_sales": 10000, "drain_timeout": 300, "long_outage_at": 0.5,
        # The service reachable between faults a little longer than in the
        # short form: with the short form's gaps it was down two thirds of
        # the time, and each ten-second pass of the agent's queue was cut.
        "gaps": (1.0, 5.0),
        "counts": {"service-term": 50, "service-kill": 50, "refuse": 10, "hang": 10, "slow": 10, "agent-kill": 24,
                   "browser-offline": 20},
    },
}


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--form", choices=FORMS, default="short")
    p.add_argument("--seed", type=int, help="the fault schedule's seed (default: drawn and printed)")
    p.add_argument("--report", help="where the report goes (default bench/results/fault_run.md for the long "
                                    "form, fault_run_short.md in the build directory for the short one)")
    p.add_argument("--no-browser", action="store_true", help="without the cashier in Chromium")
    p.add_argument("--agent", choices=AGENTS, default="console",
                   help="which agent sells: mervana-desktop-console (default) or mervana-desktop")
    p.add_argument("--keep", action="store_true", help="keep the scratch directory (logs, data) even on success")
    return p.parse_args()


def agent_status():
    client = Client(AGENT_URL, timeout=5)
    try:
        answer = client.request("GET", "/desktop/status")
        return answer.json() if answer.status == 200 else None
    except HttpFailure:
        return None
    finally:
        client.close()


def recorded_ops(database, after_id):
    """client_operation_id of the sales recorded after that id, and the last id."""
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=30) as db:
        rows = db.execute("SELECT id, client_operation_id FROM vendas WHERE id > ?", (after_id,)).fetchall()
    return {op for _, op in rows}, max([after_id] + [i for i, _ in rows])


def last_sale_id(database):
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=30) as db:
        return db.execute("SELECT COALESCE(MAX(id), 0) FROM vendas").fetchone()[0]


def measure_long_outage(faults, ledger, database, before_id, timeout=900):
    """From the service's return: until 1,000 of the sales the agent queued
    during the outage are recorded, and until its queue is empty."""
    lo = faults.long_outage
    queued = {s.op for s in ledger.snapshot()
              if s.outcome == QUEUED and s.told_at and lo["start"] <= s.told_at <= lo["back"]}
    # The agent may hold a few more (a replay the browser sent it meanwhile).
    target = lo["target"] = min(1000, len(queued))
    sent, last_id = set(), before_id
    deadline = lo["back"] + timeout
    lo["first_s"] = lo["first_1000_s"] = lo["empty_s"] = float("nan")
    while time.monotonic() < deadline:
        ops, last_id = recorded_ops(database, last_id)
        sent |= ops & queued
        if sent and lo["first_s"] != lo["first_s"]:
            lo["first_s"] = time.monotonic() - lo["back"]
        if len(sent) >= target:
            lo["first_1000_s"] = time.monotonic() - lo["back"]
            break
        time.sleep(0.1)
    while time.monotonic() < deadline:
        status = agent_status()
        if status and status["pendentes"] <= lo["held_before"]:
            lo["empty_s"] = time.monotonic() - lo["back"]
            break
        time.sleep(0.1)
    log(f"long outage: {target} sent after {lo['first_1000_s']:.1f} s, queue empty after {lo['empty_s']:.1f} s")


def browser_timeline(browser, spans, stop, taken):
    """Takes the browser offline and back on its own timeline."""
    t0 = time.monotonic()
    for offset, duration in spans:
        if stop.wait(max(0, t0 + offset - time.monotonic())):
            return
        start = time.monotonic()
        browser.set_offline(True)
        stop.wait(duration)
        browser.set_offline(False)
        taken.append((start, time.monotonic()))


def drain(agent, cashiers, browser, timeout):
    """Waits until the agent's queue and the browser's are empty. Meanwhile
    the cashiers' screens read now and then, as an open point of sale does
    (an agent started again learns their sessions so)."""
    start = time.monotonic()
    deadline = start + timeout
    last_touch = 0
    while True:
        status = agent_status()
        held = status["pendentes"] if status else None
        in_browser = browser.pending() if browser else 0
        try:
            with open(agent.queue_file()) as f:
                on_disk = len(json.load(f) or [])
        except (OSError, ValueError):
            on_disk = None
        if held == 0 and in_browser == 0 and on_disk == 0:
            return time.monotonic() - start, []
        if time.monotonic() > deadline:
            return time.monotonic() - start, [
                f"after {timeout} s the agent still holds {held} sales ({on_disk} in queue.json) "
                f"and the browser {in_browser}"]
        if time.monotonic() - last_touch > 2:
            for c in cashiers:
                c.touch()
            if browser:
                browser.touch()
            last_touch = time.monotonic()
        time.sleep(0.5)


def commit():
    try:
        out = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--", "agent", "service", "common",
                                "frontend"], capture_output=True, text=True).stdout.strip()
        return out.stdout.strip() + (" + local changes" if dirty else "")
    except OSError:
        return "unknown"


def main():
    args = parse_args()
    form = FORMS[args.form]
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1, 2**31)
    log(f"fault run, {args.form} form, seed {seed} (bench/fault_run.py --form {args.form} --seed {seed})")
    build = os.path.join(ROOT, os.environ.get("MERVANA_BUILD_DIR", "build"))
    service_exe = os.path.join(build, "service", "mervana-service")
    agent_exe = os.path.join(build, "agent", AGENTS[args.agent][0])
    for exe in (service_exe, agent_exe):
        if not os.access(exe, os.X_OK):
            sys.exit(f"{exe} is not built (scripts/build.sh build, or set MERVANA_BUILD_DIR)")
    scratch = tempfile.mkdtemp(prefix="mervana-fault-run.")
    report_path = args.report or (os.path.join(ROOT, "bench", "results", "fault_run.md") if args.form == "long"
                                  else os.path.join(build, "fault_run_short.md"))
    data_dir = os.path.join(scratch, "service-data")
    os.makedirs(data_dir)
    passwords = (shops.ADMIN_PASSWORD, shops.DEMO_PASSWORD)
    if form["shop"] == "generated":
        shop_dir = os.environ.get("BENCH_SHOP_DIR") or os.path.join(tempfile.gettempdir(), "mervana-bench-shop")
        shops.kept_generated_shop(shop_dir, service_exe, scratch)
        shops.copy_database(shop_dir, data_dir)
    service = Service(service_exe, data_dir, free_port(), os.path.join(scratch, "service.log"), passwords,
                      demo=form["shop"] == "fixture")
    load_before = os.getloadavg()
    rng = shops.new_rng(seed)
    with_browser = not args.no_browser
    cashier_count = form["http_cashiers"] + (1 if with_browser else 0)

    faults = None
    proxy = agent = browser = None
    http_cashiers = []
    stop = threading.Event()
    failed = True
    try:
        service.start()
        shop = shops.prepare(service, cashier_count, form["pool"], form["top_up"], form["opening_cash"], rng)
        log(f"shop ready: {len(shop.cashiers)} cashiers, {sum(len(p) for p in shop.pools.values())} products "
            f"in the pools")
        proxy = FaultProxy(free_port(), service.port, on_sale=lambda replay: faults and faults.sale_passing(replay))
        proxy.start()
        agent = Agent(agent_exe, os.path.join(scratch, "agent-home"), f"http://127.0.0.1:{proxy.listen_port}",
                      os.path.join(scratch, "agent.log"))
        agent.start()
        ledger = Ledger()
        schedule, browser_spans = draw_schedule(seed, form["counts"], form["long_outage_at"], form["gaps"])
        if not with_browser:
            browser_spans = []
        turns = itertools.count()

        def renew_session():
            # The tills take turns signing in again.
            cashier = http_cashiers[next(turns) % len(http_cashiers)]
            cashier.renewed.clear()
            cashier.renew.set()
            return cashier.renewed.wait(60)

        faults = Faults(service, agent, proxy, agent_status, seed, log, patience=AGENTS[args.agent][1],
                        renew_session=renew_session)

        for i, c in enumerate(shop.cashiers[:form["http_cashiers"]]):
            cashier = HttpCashier(c, shop.pools[c.unit], ledger, seed * 100 + i, stop, think=form["think"],
                                  reread_every=form["reread_every"])
            cashier.sign_in()
            http_cashiers.append(cashier)
        if with_browser:
            c = shop.cashiers[-1]
            browser = BrowserCashier(c, shop.pools[c.unit], ledger, seed * 100 + 99,
                                     os.path.join(scratch, "browser.log"), think=form["think"])
            browser.start()

        log(f"selling: {len(schedule)} faults, {len(browser_spans)} browser offline periods")
        selling_start = time.monotonic()
        for cashier in http_cashiers:
            cashier.start()
        browser_stop, browser_taken = threading.Event(), []
        timeline = None
        if browser:
            timeline = threading.Thread(target=browser_timeline, args=(browser, browser_spans, browser_stop,
                                                                       browser_taken), daemon=True)
            timeline.start()

        for n, fault in enumerate(schedule, 1):
            time.sleep(fault["gap"])
            for cashier in http_cashiers:
                if cashier.failure:
                    raise RuntimeError(f"{cashier.name} failed: {cashier.failure!r}")
            before = last_sale_id(service.database) if fault["kind"] == "long-outage" else None
            faults.run(fault)
            if fault["kind"] == "long-outage":
                measure_long_outage(faults, ledger, service.database, before)
            if n % 10 == 0 or n == len(schedule):
                log(f"{n}/{len(schedule)} faults, {len(ledger.snapshot())} sales")
        if timeline:
            timeline.join()
        while len(ledger.snapshot()) < form["min_sales"]:
            time.sleep(1)

        log("stopping the sales")
        stop.set()
        browser_stop.set()
        for cashier in http_cashiers:
            cashier.join(120)
            if cashier.is_alive():
                raise RuntimeError(f"{cashier.name} did not finish its last sale within 120 s")
        if browser:
            if browser.offline:
                browser.set_offline(False)
            browser.stop_selling()
        selling_end = time.monotonic()

        drain_s, drain_problems = drain(agent, http_cashiers, browser, form["drain_timeout"])
        log(f"queues drained in {drain_s:.1f} s" if not drain_problems else drain_problems[0])
        verdict, rows = checks.verify(service, shop, ledger, shops.ADMIN_PASSWORD, drain_problems)
        facts = [
            ("date", time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())), ("commit", commit()),
            ("seed", f"{seed} (`bench/fault_run.py --form {args.form} --seed {seed}`)"),
            ("shop", "the demo company" if form["shop"] == "fixture" else "the generated shop (10,000 products)"),
            ("cashiers", f"{len(http_cashiers)} over HTTP" + (", 1 in Chromium" if browser else "")),
            ("agent", f"{AGENTS[args.agent][0]} (waits {AGENTS[args.agent][1]} s for the service)"),
            ("load average", f"{load_before[0]:.1f} before, {os.getloadavg()[0]:.1f} after"),
        ]
        text = report.render({"form": args.form, "facts": facts}, ledger, faults, browser_taken, verdict, rows,
                             drain_s, (selling_start, selling_end))
        print(text)
        os.makedirs(os.path.dirname(os.path.abspath(report_path)), exist_ok=True)
        with open(report_path, "w") as f:
            f.write(text)
        log(f"report written to {report_path}")
        failed = not verdict.passed
    finally:
        stop.set()
        if browser:
            browser.close()
        if agent:
            agent.stop()
        if proxy:
            proxy.close()
        service.stop()
        if faults:
            with open(os.path.join(scratch, "faults.log"), "w") as f:
                for at, fault in faults.history:
                    f.write(f"{at:9.2f} {json.dumps(fault, sort_keys=True)}\n")
        if failed or args.keep:
            log(f"logs and data kept in {scratch} (seed {seed})")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if failed:
        log("FAILED: see the checks above")
        sys.exit(1)
    log("every check passed")


if __name__ == "__main__":
    main()
