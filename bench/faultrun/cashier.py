"""A cashier at a point of sale, talking to the agent as the web client does:
signs in, reads the session and the store's lists, then sells one sale after
another with a client_operation_id of its own. A failed try is sent again,
the same sale with the same id, a few times, as a till would; after the last
it is counted as attempted and not told."""

import random
import threading
import time

from .http import Client, HttpFailure
from .processes import AGENT_URL
from .sales import QUEUED, RECORDED, NOT_TOLD, random_sale
from .shop import CASHIER_PASSWORD


class HttpCashier(threading.Thread):
    def __init__(self, cashier, pool, ledger, seed, stop, think=(0.0, 0.1), tries=5, reread_every=20):
        super().__init__(name=cashier.name, daemon=True)
        self.cashier = cashier
        self.pool = pool
        self.ledger = ledger
        self.rng = random.Random(seed)
        self.stop = stop
        self.think = think
        self.tries = tries
        self.reread_every = reread_every
        # The agent waits 7 s for the service; a till waits longer for the agent.
        self.client = Client(AGENT_URL, timeout=30)
        self.failure = None
        self.sold = 0
        # Set by a fault: the till signs in again (a new session, as at a
        # change of cashier) before its next sale, then says so.
        self.renew = threading.Event()
        self.renewed = threading.Event()

    def sign_in(self):
        """The sign-in and the reads a till makes before its first sale. The
        agent queues a sale offline only for a session the service answered
        the store's product list; /me starts its warmer."""
        self.client.token = None
        self.client.token = self.client.call(
            "POST", "/auth/login", {"usuario": self.cashier.login, "senha": CASHIER_PASSWORD})["access_token"]
        self.client.call("GET", "/me")
        self.read_lists()

    def read_lists(self):
        c = self.cashier
        for path in (f"/produtos?unidade_id={c.unit}", f"/depositos?unidade_id={c.unit}",
                     f"/caixas-terminais?unidade_id={c.unit}", f"/caixa/resumo?unidade_id={c.unit}&caixa_terminal_id={c.terminal}"):
            self.client.request("GET", path)

    def touch(self):
        """A read the open screen makes now and then; it also tells an agent
        that started again which session this is."""
        try:
            self.client.request("GET", f"/caixa/resumo?unidade_id={self.cashier.unit}"
                                       f"&caixa_terminal_id={self.cashier.terminal}")
        except HttpFailure:
            pass

    def run(self):
        try:
            while not self.stop.is_set():
                if self.renew.is_set():
                    self.renew.clear()
                    try:
                        self.sign_in()
                    except (HttpFailure, RuntimeError):
                        pass
                    self.renewed.set()
                sale = random_sale(self.rng, self.cashier, self.pool)
                self.ledger.add(sale)
                self.sell(sale)
                self.sold += 1
                if self.sold % self.reread_every == 0:
                    try:
                        self.read_lists()
                    except HttpFailure:
                        pass
                pause = self.rng.uniform(*self.think)
                if pause:
                    self.stop.wait(pause)
        except Exception as e:  # a fault of the driver, not of the product
            self.failure = e
            raise

    def sell(self, sale):
        delay = 0.5
        body = sale.body()
        for attempt in range(self.tries):
            sale.attempts += 1
            try:
                answer = self.client.request("POST", "/vendas", body)
            except HttpFailure as e:
                sale.errors.append(f"sem resposta: {e}")
                self.ledger.refusal("no answer from the agent")
            else:
                if answer.ok:
                    self.told(sale, answer)
                    return
                text = f"{answer.status} {answer.detail()}"
                sale.errors.append(text)
                self.ledger.refusal(text, self.name, sale.op)
            if attempt + 1 < self.tries:
                time.sleep(delay)
                delay = min(delay * 2, 4)
        self.ledger.told(sale, NOT_TOLD)

    def told(self, sale, answer):
        data = answer.json() or {}
        if data.get("queued") is True:
            if answer.headers.get("x-mervana-offline") != "1":
                self.ledger.anomaly(self.name, f"sale {sale.op} queued without X-Mervana-Offline")
            self.ledger.told(sale, QUEUED)
            return
        # The service's own answer: the same operation, the total the till worked out.
        if data.get("client_operation_id") != sale.op:
            self.ledger.anomaly(self.name, f"sale {sale.op} answered as {data.get('client_operation_id')!r}")
        total = data.get("total")
        if not isinstance(total, (int, float)) or round(total * 100) != sale.total:
            self.ledger.anomaly(self.name, f"sale {sale.op}: total {total!r}, the till worked out {sale.total / 100:.2f}")
        self.ledger.told(sale, RECORDED)
