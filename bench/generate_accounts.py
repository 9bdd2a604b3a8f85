#!/usr/bin/env python3
"""Adds two years of payables and receivables to a generated shop, the data
the finance benchmarks run on.

    generate_accounts.py DATA_DIR [--accounts N] [--until YYYY-MM-DD] [--seed N]

DATA_DIR holds the mervana.db that bench/generate_shop.py filled; the
service must not be running. What it adds, for each of the shop's stores:

- receivables from the sales paid on account (PRAZO): one account per sale,
  due 30 days later, or split into 2 or 3 monthly instalments (the first
  takes the remainder cents), with the sale as origin;
- a restaurant client buying on account every week in every store, so one
  contact has hundreds of accounts (the statement's benchmark reads it);
- payables to suppliers (invoices due in 14 to 42 days, some in instalments),
  as many as bring the whole to about --accounts;
- monthly bills from recurring templates (rent, energy, water, internet,
  payroll, accounting), one entry per template and month.

Accounts due before --until are mostly settled: most in full (some in two
payments), some in part, some left overdue, a few cancelled (never with a
settlement). Every settlement is paid on or after its due date and before
--until, and carries interest when late or a discount now and then; an
account's valor_baixado is the sum of its settlements' principal and its
status follows from it. Money is in integer cents. It ends by checking that
every account's valor_baixado equals the sum of its settlements and that its
status agrees (status 1 if not).
"""
import argparse
import datetime
import os
import random
import sqlite3
import sys
import time

RESTAURANT = "Restaurante Sabor Caseiro"
BILLS = [  # description, category, day of the month, amount in cents per store (Loja Centro first)
    ("Aluguel", "Ocupação", 5, [850000, 1200000, 480000]),
    ("Energia elétrica", "Utilidades", 12, [210000, 260000, 120000]),
    ("Água e esgoto", "Utilidades", 15, [32000, 41000, 18000]),
    ("Internet e telefone", "Utilidades", 20, [29990, 29990, 19990]),
    ("Folha de pagamento", "Pessoal", 30, [3800000, 4600000, 2100000]),
    ("Honorários contábeis", "Serviços", 10, [150000, 150000, 90000]),
]
SUPPLIER_CATEGORIES = ["Mercadorias", "Mercadorias", "Mercadorias", "Embalagens", "Limpeza", "Manutenção"]


def parse_args():
    p = argparse.ArgumentParser(description="Adds two years of payables and receivables to a generated shop.")
    p.add_argument("data_dir")
    p.add_argument("--accounts", type=int, default=50000, help="about how many accounts in all")
    p.add_argument("--until", default=datetime.datetime.now(datetime.timezone.utc).date().isoformat(),
                   help="today for the accounts: due before it they may be settled (default today, UTC)")
    p.add_argument("--seed", type=int, default=20261216)
    return p.parse_args()


def day(d):
    return d.isoformat()


def split(cents, n):
    """n instalments adding up to the cent; the remainder goes to the first."""
    part = cents // n
    return [part + cents - part * n] + [part] * (n - 1)


class Books:
    def __init__(self, db, args):
        self.db = db
        self.rng = random.Random(args.seed)
        self.until = datetime.date.fromisoformat(args.until)
        self.start = self.until - datetime.timedelta(days=730)
        self.next_id = (db.execute("SELECT COALESCE(MAX(id), 0) FROM contas_financeiras").fetchone()[0] or 0) + 1
        self.accounts = []      # rows for contas_financeiras
        self.settlements = []   # rows for baixas_financeiras
        self.units = [r[0] for r in db.execute("SELECT id FROM unidades ORDER BY id")]
        self.users = [r[0] for r in db.execute(
            "SELECT id FROM usuarios WHERE usuario IN ('admin', 'financeiro', 'gerente') ORDER BY id")]
        self.suppliers = [r[0] for r in db.execute("SELECT id FROM contatos WHERE tipo = 'FORNECEDOR' AND ativo = 1")]
        row = db.execute("SELECT id FROM contatos WHERE tipo = 'CLIENTE' AND nome = ?", (RESTAURANT,)).fetchone()
        if not row:
            sys.exit(f"the demo client {RESTAURANT} is missing: run this on a shop of bench/generate_shop.py")
        self.restaurant = row[0]
        self.counts = {"receivables": 0, "restaurant": 0, "payables": 0, "bills": 0}

    def settle(self, account_id, cents, due):
        """Decides what was paid of an account due on `due`; answers (status, settled, paid day)."""
        rng = self.rng
        last_day = self.until - datetime.timedelta(days=1)
        if due > last_day:
            return "ABERTO", 0, ""
        roll = rng.random()
        if roll < 0.03:
            return "CANCELADO", 0, ""
        if roll < 0.10:
            return "ABERTO", 0, ""   # overdue
        late = 0 if rng.random() < 0.55 else rng.choice([1, 2, 3, 5, 8, 13, 21])
        first = min(due + datetime.timedelta(days=late), last_day)
        partly = roll < 0.15
        two = not partly and rng.random() < 0.2
        payments = []
        if partly:
            payments.append((first, max(1, cents * rng.choice([20, 30, 40, 50, 60]) // 100)))
        elif two:
            part = max(1, cents // 2)
            second = min(first + datetime.timedelta(days=rng.choice([7, 15, 30])), last_day)
            payments += [(first, part), (second, cents - part)] if cents > 1 else [(first, cents)]
        else:
            payments.append((first, cents))
        settled = 0
        for when, principal in payments:
            days_late = (when - due).days
            interest = principal * 2 // 100 + principal * 33 * days_late // 100000 if days_late > 0 else 0
            discount = principal * 2 // 100 if days_late == 0 and rng.random() < 0.1 else 0
            at = f"{day(when)}T{rng.randint(11, 22):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}"
            self.settlements.append((account_id, principal, interest, discount, principal + interest - discount,
                                     rng.choice(self.users), at))
            settled += principal
        status = "PAGO" if settled == cents else "PARCIAL"
        return status, settled, day(payments[-1][0]) if status == "PAGO" else ""

    def add(self, unit, kind, description, category, cents, issued, due, client=None, supplier=None,
            instalment="", group=None, origin="MANUAL", origin_id=None, template=None, month=None,
            form="", charge=""):
        account_id = self.next_id
        self.next_id += 1
        created = f"{day(issued)}T{self.rng.randint(11, 22):02d}:{self.rng.randint(0, 59):02d}:00"
        status, settled, paid_day = self.settle(account_id, cents, due)
        cancelled = f"{day(min(due, self.until - datetime.timedelta(days=1)))}T18:00:00" if status == "CANCELADO" else ""
        self.accounts.append((account_id, unit, kind, status, description, category, cents, settled, day(issued),
                              day(issued), day(due), f"{kind[0]}-{account_id}", form, charge, 33, 200, client,
                              supplier, instalment, group, template, month, origin, origin_id, paid_day,
                              self.rng.choice(self.users), created, cancelled))
        return account_id

    def add_split(self, unit, kind, description, category, cents, issued, first_due, n, every_days, **kw):
        group = self.next_id
        for k, part in enumerate(split(cents, n)):
            self.add(unit, kind, description, category, part, issued,
                     first_due + datetime.timedelta(days=every_days * k), instalment=f"{k + 1}/{n}" if n > 1 else "",
                     group=group if n > 1 else None, **kw)
        return n

    def receivables(self):
        rng = self.rng
        sales = self.db.execute(
            "SELECT id, unidade_id, cliente_id, total, substr(vendido_em, 1, 10) FROM vendas "
            "WHERE forma_pagamento = 'PRAZO' AND cliente_id IS NOT NULL AND vendido_em >= ? ORDER BY id",
            (day(self.start),)).fetchall()
        for sale, unit, client, total, sold in sales:
            issued = datetime.date.fromisoformat(sold)
            n = rng.choices([1, 2, 3], [75, 15, 10])[0]
            self.counts["receivables"] += self.add_split(
                unit, "RECEITA", f"Venda a prazo nº {sale}", "Vendas", total, issued,
                issued + datetime.timedelta(days=30), n, 30, client=client, origin="VENDA", origin_id=sale,
                form="Boleto", charge="Carteira")

    def restaurant_orders(self):
        rng = self.rng
        d = self.start + datetime.timedelta(days=(4 - self.start.weekday()) % 7)   # Fridays
        while d < self.until:
            for unit in self.units:
                cents = rng.randint(40000, 260000)
                n = 2 if rng.random() < 0.3 else 1
                self.counts["restaurant"] += self.add_split(
                    unit, "RECEITA", "Fornecimento semanal ao restaurante", "Vendas", cents, d,
                    d + datetime.timedelta(days=14), n, 14, client=self.restaurant, form="Pix", charge="Carteira")
            d += datetime.timedelta(days=7)

    def bills(self):
        for unit_index, unit in enumerate(self.units):
            for description, category, due_day, amounts in BILLS:
                cents = amounts[min(unit_index, len(amounts) - 1)]
                template = self.db.execute(
                    "INSERT INTO recorrencias_financeiras (unidade_id, tipo, descricao, categoria, valor, "
                    "forma_pagamento, dia_vencimento, inicio, criado_em) VALUES (?, 'DESPESA', ?, ?, ?, 'Boleto', ?, ?, ?)",
                    (unit, description, category, cents, due_day, self.start.strftime("%Y-%m"),
                     f"{day(self.start)}T12:00:00")).lastrowid
                month = datetime.date(self.start.year, self.start.month, 1)
                while month < self.until:
                    next_month = (month + datetime.timedelta(days=32)).replace(day=1)
                    last = next_month - datetime.timedelta(days=1)
                    due = month.replace(day=min(due_day, last.day))   # the 30th is February's last day
                    self.add(unit, "DESPESA", description, category, cents, month, due, template=template,
                             month=month.strftime("%Y-%m"), origin="RECORRENCIA", form="Boleto")
                    self.counts["bills"] += 1
                    month = next_month

    def payables(self, wanted):
        rng = self.rng
        days = (self.until - self.start).days
        share = [0.45, 0.35, 0.20] + [0.1] * max(0, len(self.units) - 3)
        made = 0
        for unit_index, unit in enumerate(self.units):
            target = int(wanted * share[unit_index] / sum(share[:len(self.units)]))
            unit_made = 0
            while unit_made < target:
                issued = self.start + datetime.timedelta(days=rng.randrange(days))
                cents = rng.choice([rng.randint(5000, 90000), rng.randint(90000, 800000)])
                n = rng.choices([1, 2, 3], [70, 15, 15])[0]
                due = issued + datetime.timedelta(days=rng.choice([14, 21, 28, 42]))
                unit_made += self.add_split(
                    unit, "DESPESA", "Nota fiscal de compra", rng.choice(SUPPLIER_CATEGORIES), cents, issued, due, n, 28,
                    supplier=rng.choice(self.suppliers), form="Boleto", charge="Bancária")
            made += unit_made
        self.counts["payables"] = made

    def write(self):
        self.db.executemany(
            "INSERT INTO contas_financeiras (id, unidade_id, tipo, status, descricao, categoria, valor, valor_baixado, "
            "emissao, competencia, vencimento, numero_documento, forma_pagamento, tipo_cobranca, taxa_juros_dia, "
            "multa_percentual, cliente_id, fornecedor_id, parcela, grupo_parcelas, recorrencia_id, recorrencia_mes, "
            "origem, origem_id, data_pagamento, usuario_id, criado_em, cancelado_em) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", self.accounts)
        self.db.executemany(
            "INSERT INTO baixas_financeiras (conta_id, principal, juros, desconto, valor_pago, usuario_id, pago_em) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)", self.settlements)


def check(db):
    """Prints the soundness checks; answers whether all passed."""
    wrong = db.execute(
        "SELECT COUNT(*) FROM contas_financeiras c LEFT JOIN (SELECT conta_id, SUM(principal) AS s "
        "FROM baixas_vigentes GROUP BY conta_id) b ON b.conta_id = c.id WHERE c.valor_baixado <> COALESCE(b.s, 0)"
    ).fetchone()[0]
    status = db.execute(
        "SELECT COUNT(*) FROM contas_financeiras WHERE status <> 'CANCELADO' AND status <> CASE "
        "WHEN valor_baixado = 0 THEN 'ABERTO' WHEN valor_baixado = valor THEN 'PAGO' ELSE 'PARCIAL' END").fetchone()[0]
    cancelled = db.execute(
        "SELECT COUNT(*) FROM contas_financeiras WHERE status = 'CANCELADO' AND valor_baixado <> 0").fetchone()[0]
    early = db.execute(
        "SELECT COUNT(*) FROM baixas_financeiras b JOIN contas_financeiras c ON c.id = b.conta_id "
        "WHERE substr(b.pago_em, 1, 10) < c.vencimento").fetchone()[0]
    dangling = db.execute("PRAGMA foreign_key_check").fetchall()
    print(f"check: {wrong} accounts whose valor_baixado differs from the sum of their settlements, {status} whose "
          f"status disagrees with it, {cancelled} cancelled with settlements, {early} settlements before their due "
          f"date; {len(dangling)} dangling foreign keys")
    return wrong == 0 and status == 0 and cancelled == 0 and early == 0 and not dangling


def main():
    args = parse_args()
    began = time.monotonic()
    path = os.path.join(args.data_dir, "mervana.db")
    if not os.path.exists(path):
        sys.exit(f"{path} does not exist; make the shop with bench/generate_shop.py first")
    db = sqlite3.connect(path, isolation_level=None)
    try:
        db.execute("PRAGMA busy_timeout = 0")
        if db.execute("PRAGMA journal_mode = MEMORY").fetchone()[0] != "memory":
            sys.exit("could not take the database for itself: stop the service first")
    except sqlite3.OperationalError as e:
        sys.exit(f"could not take the database for itself ({e}): stop the service first")
    if db.execute("SELECT COUNT(*) FROM contas_financeiras").fetchone()[0]:
        sys.exit("the shop already has accounts: generate it again first")
    db.execute("PRAGMA synchronous = OFF")
    db.execute("BEGIN IMMEDIATE")
    books = Books(db, args)
    try:
        books.receivables()
        books.restaurant_orders()
        books.bills()
        made = sum(books.counts.values())
        books.payables(max(0, args.accounts - made))
        books.write()
        db.execute("COMMIT")
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
        db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    c = books.counts
    statuses = dict(db.execute("SELECT status, COUNT(*) FROM contas_financeiras GROUP BY status").fetchall())
    print(f"made {len(books.accounts)} accounts ({c['receivables']} receivables of sales on account, "
          f"{c['restaurant']} of the restaurant client {books.restaurant}, {c['payables']} payables, "
          f"{c['bills']} monthly bills) due {books.start} onwards, with {len(books.settlements)} settlements; "
          f"{statuses} in {time.monotonic() - began:.1f} s")
    ok = check(db)
    db.close()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
