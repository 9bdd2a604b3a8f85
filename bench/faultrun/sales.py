"""What the cashiers did: every sale attempted, with what it held and how
its till was answered. The checks compare the service's data with this."""

import datetime
import threading
import time
import uuid

RECORDED = "recorded"            # the service answered the sale (201, or 200 for one it had)
QUEUED = "queued"                # the agent kept it in its queue
QUEUED_BROWSER = "queued-browser"  # the browser kept it in IndexedDB
NOT_TOLD = "not-told"            # no success after every try
# How a sale is answered that is not kept while the service is away: by the
# agent (a session it does not know to have read the store's list, a disk
# that failed) or by the browser.
OFFLINE_REFUSALS = ("503 Sem internet e ",
                    # the browser's, when IndexedDB would not keep the sale
                    "Sem conexão com o servidor e a venda NÃO")


def line_total(quantity_thousandths, price_cents):
    """A line's total in cents: quantity times price, rounded once, half up."""
    return (quantity_thousandths * price_cents + 500) // 1000


def now_iso():
    """The moment, as a browser's toISOString() writes it."""
    t = datetime.datetime.now(datetime.timezone.utc)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + f"{t.microsecond // 1000:03d}Z"


class Sale:
    def __init__(self, cashier, unit, terminal, deposit, items, received, op=None):
        self.op = op or uuid.uuid4().hex
        self.cashier = cashier
        self.unit = unit
        self.terminal = terminal
        self.deposit = deposit
        self.items = items  # [(product id, quantity in thousandths, price in cents)]
        self.total = sum(line_total(q, p) for _, q, p in items)
        self.received = received
        self.made_at = now_iso()
        self.outcome = None
        self.attempts = 0
        self.errors = []
        self.told_at = None

    def body(self):
        """The sale as the point of sale sends it, paid in cash."""
        return {
            "unidade_id": self.unit, "deposito_id": self.deposit, "caixa_terminal_id": self.terminal,
            "cliente_id": None, "vendedor_id": None, "forma_pagamento": "DINHEIRO",
            "valor_recebido": self.received / 100,
            "itens": [{"produto_id": p, "quantidade": q / 1000, "preco": c / 100} for p, q, c in self.items],
            "client_operation_id": self.op, "feita_em": self.made_at,
        }

    def as_record(self):
        return {"op": self.op, "cashier": self.cashier, "unit": self.unit, "terminal": self.terminal,
                "deposit": self.deposit, "items": self.items, "total": self.total, "received": self.received,
                "outcome": self.outcome, "attempts": self.attempts, "errors": self.errors[-3:]}


def random_sale(rng, cashier, pool):
    """One to three products of the store's pool, mostly whole units, now and
    then half a unit; cash received rounded up to five reais, or exact."""
    items = []
    for product, price in rng.sample(pool, rng.choice((1, 1, 2, 2, 3))):
        quantity = rng.choice((1000, 1000, 1000, 2000, 3000, 500))
        items.append((product, quantity, price))
    total = sum(line_total(q, p) for _, q, p in items)
    received = total if rng.random() < 0.3 else (total + 499) // 500 * 500
    return Sale(cashier.name, cashier.unit, cashier.terminal, cashier.deposit, items, received)


class Ledger:
    """Every sale of every cashier, and what looked wrong on the way."""

    def __init__(self):
        self._lock = threading.Lock()
        self.sales = []
        self.anomalies = []    # (who, what): wrong answers, not faults of the network
        self.refusals = {}     # answer text -> count, for failed tries
        # Sales the agent would not keep while the service was away:
        # (who, operation, answer).
        self.offline_refusals = []

    def add(self, sale):
        with self._lock:
            self.sales.append(sale)

    def told(self, sale, outcome):
        with self._lock:
            sale.outcome = outcome
            sale.told_at = time.monotonic()

    def anomaly(self, who, what):
        with self._lock:
            self.anomalies.append((who, what))

    def refusal(self, text, who=None, op=None):
        with self._lock:
            self.refusals[text] = self.refusals.get(text, 0) + 1
            if text.startswith(OFFLINE_REFUSALS):
                self.offline_refusals.append((who, op, text))

    def snapshot(self):
        with self._lock:
            return list(self.sales)
