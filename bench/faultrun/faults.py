"""The faults of a run: a schedule drawn from a seed, and their execution on
the live system while the cashiers sell.

Kinds:
  service-term   the service stopped with SIGTERM, down a moment, started again
  service-kill   the same with SIGKILL, some struck as a cashier's sale or a
                 replayed one reaches the service
  refuse, hang, slow   the fault proxy between agent and service in that mode
  agent-kill     the agent killed with SIGKILL and started again: as a
                 cashier's sale passes, while it replays its queue, while the
                 service is down and it queues sales, or just after a till
                 signed in and read its lists, the service going down with it
  browser-offline  the browser cashier's browser offline, then online again
                 (on a timeline of its own, beside the others)
  long-outage    the service stopped until the agent holds `queued` sales,
                 then started again: how long until they are sent is measured
"""

import random
import threading
import time

# The agent waits 7 s for the service (mervana-desktop-console): delays past
# it lose answers the service did give.
SLOW_DELAYS = (0.2, 0.5, 1.5, 3.0, 8.5)


def draw_schedule(seed, counts, long_outage_at=None, gaps=(0.5, 3.0)):
    """The faults in order, each {"kind": ..., params}, and the browser's
    offline periods as (start offset in seconds, duration)."""
    rng = random.Random(seed)
    faults = []
    for _ in range(counts.get("service-term", 0)):
        faults.append({"kind": "service-term", "down": rng.uniform(0.2, 3.0)})
    for i in range(counts.get("service-kill", 0)):
        # Half struck as a sale reaches the service: a cashier's, or one the
        # agent replays from its queue.
        faults.append({"kind": "service-kill", "down": rng.uniform(0.2, 3.0),
                       "in_flight": ("sale", None, "replay", None)[i % 4]})
    for _ in range(counts.get("refuse", 0)):
        faults.append({"kind": "refuse", "duration": rng.uniform(1.0, 5.0)})
    for _ in range(counts.get("hang", 0)):
        faults.append({"kind": "hang", "duration": rng.uniform(2.0, 9.0)})
    for i in range(counts.get("slow", 0)):
        # One in three beyond the agent's patience: the service records a
        # sale whose answer the agent no longer waits for.
        # Long enough for cashiers' sales to cross it on new links too.
        if i % 3 == 0:
            delay, duration = SLOW_DELAYS[-1], rng.uniform(8.0, 12.0)
        else:
            delay, duration = rng.choice(SLOW_DELAYS[:-1]), rng.uniform(3.0, 10.0)
        faults.append({"kind": "slow", "duration": duration, "delay": delay})
    agent_kills = counts.get("agent-kill", 0)
    for i in range(agent_kills):
        faults.append({"kind": "agent-kill", "down": rng.uniform(0.0, 1.5),
                       "when": ("sale", "replay", "offline", "after-sign-in")[i % 4]})
    rng.shuffle(faults)
    # A fault struck during a replay needs a queue to replay: it follows an outage.
    def during_replay(f):
        return f.get("when") == "replay" or f.get("in_flight") == "replay"
    replays = [f for f in faults if during_replay(f)]
    others = [f for f in faults if not during_replay(f)]
    ordered = []
    for f in others:
        ordered.append(f)
        if replays and f["kind"] in ("service-term", "service-kill", "refuse", "hang"):
            ordered.append(replays.pop())
    ordered.extend(replays)
    if long_outage_at is not None:
        ordered.insert(min(len(ordered), int(len(ordered) * long_outage_at)), {"kind": "long-outage"})
    for f in ordered:
        f["gap"] = rng.uniform(*gaps)
    browser = []
    t = rng.uniform(2.0, 6.0)
    for _ in range(counts.get("browser-offline", 0)):
        duration = rng.uniform(3.0, 10.0)
        browser.append((t, duration))
        t += duration + rng.uniform(4.0, 12.0)
    return ordered, browser


class Faults:
    """Runs faults against the live system and keeps their count and the
    spans when the service could not be reached."""

    def __init__(self, service, agent, proxy, status, seed, log, patience=7, renew_session=None):
        self.service = service
        self.agent = agent
        self.proxy = proxy
        self.status = status        # () -> the agent's /desktop/status, or None
        self.patience = patience    # seconds the agent waits for the service
        # () -> whether a till signed in again (a new session that read its lists)
        self.renew_session = renew_session
        self.rng = random.Random(seed ^ 0x5EED)
        self.log = log
        self.counts = {}
        self.outages = []           # (start, end) monotonic: the service unreachable through the proxy
        self.agent_down = []        # (start, end)
        self.long_outage = None     # what the long outage measured
        self._armed = None          # (want replay, Event)
        self._t0 = time.monotonic()
        self.history = []           # (seconds since start, fault) as struck
        self._lock = threading.Lock()

    # Called by the proxy for every sale that passes towards the service.
    def sale_passing(self, replay):
        with self._lock:
            armed = self._armed
            if armed and (armed[0] is None or armed[0] == replay):
                armed[1].set()

    def _wait_for_sale(self, replay, timeout):
        event = threading.Event()
        with self._lock:
            self._armed = (replay, event)
        hit = event.wait(timeout)
        with self._lock:
            self._armed = None
        return hit

    def _count(self, kind):
        self.counts[kind] = self.counts.get(kind, 0) + 1

    def run(self, fault):
        kind = fault["kind"]
        self.history.append((time.monotonic() - self._t0, fault))
        getattr(self, "_" + kind.replace("-", "_"))(fault)
        self._count(kind)

    def _service_term(self, fault):
        start = time.monotonic()
        self.service.stop()
        time.sleep(fault["down"])
        self.service.start()
        self.outages.append((start, time.monotonic()))

    def _service_kill(self, fault):
        what = fault["in_flight"]
        if what:
            # A replay comes only from a queue, which the last outage filled.
            hit = self._wait_for_sale(what == "replay", 10 if what == "sale" else 15)
            # Within a few milliseconds of the sale reaching the service:
            # before, during or just after its commit.
            time.sleep(self.rng.uniform(0, 0.004))
            if hit:
                self._count("service-kill as a cashier's sale reaches it" if what == "sale"
                            else "service-kill as a replayed sale reaches it")
        start = time.monotonic()
        self.service.kill()
        time.sleep(fault["down"])
        self.service.start()
        self.outages.append((start, time.monotonic()))

    def _refuse(self, fault):
        self._proxy_fault("refuse", fault["duration"])

    def _hang(self, fault):
        self._proxy_fault("hang", fault["duration"])

    def _slow(self, fault):
        start = time.monotonic()
        self.proxy.set_mode("slow", fault["delay"])
        time.sleep(fault["duration"])
        self.proxy.set_mode("pass")
        # Only answers slower than the agent's patience make an outage.
        if fault["delay"] >= self.patience:
            self.outages.append((start, time.monotonic()))

    def _proxy_fault(self, mode, duration):
        start = time.monotonic()
        self.proxy.set_mode(mode)
        time.sleep(duration)
        self.proxy.set_mode("pass")
        self.outages.append((start, time.monotonic()))

    def _agent_kill(self, fault):
        when = fault["when"]
        if when == "offline":
            self._agent_kill_offline(fault)
            return
        if when == "after-sign-in":
            self._agent_kill_after_sign_in(fault)
            return
        if self._wait_for_sale(when == "replay", 15):
            self._count("agent-kill " + ("while it replays its queue" if when == "replay"
                                         else "with a sale in flight"))
        time.sleep(self.rng.uniform(0, 0.004))
        start = time.monotonic()
        self.agent.kill()
        time.sleep(fault["down"])
        self.agent.start()
        self.agent_down.append((start, time.monotonic()))

    def _agent_kill_offline(self, fault):
        """The agent killed while the service is down, as it writes the
        sales it queues to queue.json; the service returns after it."""
        start = time.monotonic()
        self.service.stop()
        time.sleep(self.rng.uniform(0.5, 2.0))
        killed = time.monotonic()
        self.agent.kill()
        time.sleep(fault["down"])
        self.agent.start()
        self.agent_down.append((killed, time.monotonic()))
        time.sleep(self.rng.uniform(0.5, 2.0))
        self.service.start()
        self.outages.append((start, time.monotonic()))
        self._count("agent-kill while the service is down")

    def _agent_kill_after_sign_in(self, fault):
        """A till signs in and reads its lists; the agent dies a moment
        later and the service goes away with it. Started again, the agent
        must keep that till's sales: the service had answered its lists."""
        signed = self.renew_session() if self.renew_session else False
        killed = time.monotonic()
        self.agent.kill()
        self.service.stop()
        time.sleep(fault["down"])
        self.agent.start()
        self.agent_down.append((killed, time.monotonic()))
        # The till sells on while the service is away.
        time.sleep(self.rng.uniform(1.0, 3.0))
        self.service.start()
        self.outages.append((killed, time.monotonic()))
        if signed:
            self._count("agent-kill just after a till signed in")

    def _long_outage(self, fault, target=1000, timeout=900):
        """The service stopped until the agent holds `target` queued sales;
        then started again, and the time until they have been sent taken.
        It starts from an empty queue when the queue drains within two
        minutes; sales that stay (the final checks name them) are not
        counted among the outage's."""
        deadline = time.monotonic() + 120
        before = None
        while time.monotonic() < deadline:
            s = self.status()
            before = s["pendentes"] if s else before
            if before == 0:
                break
            time.sleep(0.5)
        if before:
            self.log(f"long outage: the agent's queue still holds {before} sales; the outage goes on beside them")
        before = before or 0
        start = time.monotonic()
        self.service.stop()
        deadline = start + timeout
        held = 0
        while held < target:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the agent held only {held} queued sales after {timeout} s of outage")
            time.sleep(0.5)
            s = self.status()
            held = s["pendentes"] - before if s else held
        self.log(f"long outage: {held} sales queued in {time.monotonic() - start:.0f} s; the service comes back")
        self.service.start()
        back = time.monotonic()
        self.outages.append((start, back))
        self.long_outage = {"queued": held, "outage_s": back - start, "start": start, "back": back,
                            "held_before": before}
