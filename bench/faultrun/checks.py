"""What must hold once every queue has drained, checked against the service
itself (its database, read only, and its own interface), never through the
agent:

  every told sale exists exactly once (by client_operation_id);
  no sale exists that no cashier attempted;
  each recorded sale holds what its cashier sold (store, till, items, total, cash);
  each recorded sale belongs to its till's open shift;
  every pool product's stock is its opening stock minus what the recorded sales sold;
  every till's expected cash is its opening plus its recorded cash sales;
  no sale was refused offline: the agent keeps every sale of a session that
  read its store's list while the service cannot be reached.
"""

import collections
import sqlite3

from .http import Client
from .sales import NOT_TOLD

MAX_LISTED = 10  # examples per violated check in the report


def read_new_sales(database, after_id):
    """The sales recorded since the run began, with their items."""
    with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=30) as db:
        db.row_factory = sqlite3.Row
        sales = [dict(r) for r in db.execute(
            "SELECT id, client_operation_id, unidade_id, deposito_id, caixa_terminal_id, caixa_id, forma_pagamento, "
            "total, valor_recebido, troco, origem, status FROM vendas WHERE id > ? ORDER BY id", (after_id,))]
        items = collections.defaultdict(list)
        for r in db.execute("SELECT venda_id, produto_id, quantidade, preco_unitario FROM venda_itens "
                            "WHERE venda_id > ? ORDER BY id", (after_id,)):
            items[r["venda_id"]].append((r["produto_id"], int(r["quantidade"]), int(r["preco_unitario"])))
        open_shifts = {r["caixa_terminal_id"]: r["id"]
                       for r in db.execute("SELECT id, caixa_terminal_id FROM caixa_turnos WHERE status = 'ABERTO'")}
    for s in sales:
        s["items"] = items.get(s["id"], [])
    return sales, open_shifts


class Verdict:
    def __init__(self):
        self.results = []  # (check, passed, examples)

    def check(self, name, problems):
        self.results.append((name, not problems, problems[:MAX_LISTED] + (
            [f"... and {len(problems) - MAX_LISTED} more"] if len(problems) > MAX_LISTED else [])))

    @property
    def passed(self):
        return all(ok for _, ok, _ in self.results)


def verify(service, shop, ledger, admin_password, drained):
    verdict = Verdict()
    verdict.check("every queue drained (agent and browser)", drained)

    sales = ledger.snapshot()
    by_op = {s.op: s for s in sales}
    rows, open_shifts = read_new_sales(service.database, shop.last_sale_before)
    rows_by_op = collections.defaultdict(list)
    for r in rows:
        rows_by_op[r["client_operation_id"]].append(r)

    told = [s for s in sales if s.outcome != NOT_TOLD]
    verdict.check("every told sale exists exactly once", [
        f"{s.cashier} {s.op} ({s.outcome}): {len(rows_by_op.get(s.op, []))} sales in the service"
        for s in told if len(rows_by_op.get(s.op, [])) != 1])
    verdict.check("no sale exists that no cashier attempted", [
        f"sale #{r['id']} with client_operation_id {r['client_operation_id']!r}"
        for r in rows if r["client_operation_id"] not in by_op])

    mismatched = []
    for r in rows:
        s = by_op.get(r["client_operation_id"])
        if s is None:
            continue
        expected = {"unidade_id": s.unit, "caixa_terminal_id": s.terminal, "deposito_id": s.deposit,
                    "forma_pagamento": "DINHEIRO", "total": s.total, "valor_recebido": s.received,
                    "troco": s.received - s.total, "status": "CONCLUIDA"}
        wrong = {k: r[k] for k, v in expected.items() if r[k] != v}
        if sorted(r["items"]) != sorted(s.items):
            wrong["itens"] = r["items"]
        if wrong:
            mismatched.append(f"sale #{r['id']} ({s.cashier} {s.op}): {wrong}, sold {s.items}, total {s.total}")
    verdict.check("each recorded sale holds what its cashier sold", mismatched)
    verdict.check("each recorded sale is counted in its till's open shift", [
        f"sale #{r['id']} at till {r['caixa_terminal_id']} in shift {r['caixa_id']}, "
        f"open shift {open_shifts.get(r['caixa_terminal_id'])}"
        for r in rows if r["caixa_id"] is None or r["caixa_id"] != open_shifts.get(r["caixa_terminal_id"])])

    admin = Client(service.url, timeout=60)
    admin.token = admin.call("POST", "/auth/login", {"usuario": "admin", "senha": admin_password})["access_token"]
    sold = collections.Counter()
    for r in rows:
        for product, quantity, _ in r["items"]:
            sold[(r["unidade_id"], product)] += quantity
    stock_problems = []
    for unit in sorted({u for u, _ in shop.opening_stock}):
        listed = {p["id"]: round(p["estoque_nuvem"] * 1000) for p in admin.call("GET", f"/produtos?unidade_id={unit}")}
        for (u, product), opening in sorted(shop.opening_stock.items()):
            if u != unit:
                continue
            expected = opening - sold[(u, product)]
            if listed.get(product) != expected:
                stock_problems.append(f"store {u} product {product}: stock {listed.get(product)} thousandths, "
                                      f"opening {opening} less {sold[(u, product)]} sold makes {expected}")
    verdict.check("every product's stock is its opening stock less what the recorded sales sold", stock_problems)

    cash = collections.Counter()
    for r in rows:
        s = by_op.get(r["client_operation_id"])
        if s is not None:
            cash[s.terminal] += s.total
    till_problems = []
    for c in shop.cashiers:
        summary = admin.call("GET", f"/caixa/resumo?unidade_id={c.unit}&caixa_terminal_id={c.terminal}")
        expected = shop.opening_cash[c.terminal] + cash[c.terminal]
        got = round(summary["dinheiro_esperado"] * 100)
        if got != expected:
            till_problems.append(f"till {c.terminal} ({c.name}): expected cash {got} cents, opening "
                                 f"{shop.opening_cash[c.terminal]} plus recorded cash sales {cash[c.terminal]} "
                                 f"makes {expected}")
    verdict.check("every till's expected cash is its opening plus its recorded cash sales", till_problems)
    admin.close()

    verdict.check("every answer the cashiers were given was right", [f"{who}: {what}" for who, what in ledger.anomalies])
    verdict.check("no sale was refused while the service could not be reached", [
        f"{who} {op}: {text}" for who, op, text in ledger.offline_refusals])
    return verdict, rows
