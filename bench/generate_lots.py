#!/usr/bin/env python3
"""Adds lots to a generated shop, so the lots view has as many rows as the
other stock views: one lot for each good with stock in the first store's
first deposit, its expiry spread from 60 days ago to 340 days ahead of the
given day (every seventh without one), its quantity at most ten units.
    generate_lots.py DATABASE [--today YYYY-MM-DD]
Lots book no movement, so the balances stay the sums of their movements.
Run while the service is stopped; a database that has lots already is left
as it is.
"""
import argparse
import datetime
import sqlite3


def main():
    p = argparse.ArgumentParser(description="Adds lots to a generated shop.")
    p.add_argument("database")
    p.add_argument("--today", default=datetime.date.today().isoformat())
    args = p.parse_args()
    today = datetime.date.fromisoformat(args.today)
    db = sqlite3.connect(args.database)
    if db.execute("SELECT COUNT(*) FROM lotes").fetchone()[0]:
        print("lots: already there")
        return
    unit, deposit = db.execute(
        "SELECT unidade_id, id FROM depositos WHERE unidade_id = (SELECT MIN(id) FROM unidades) ORDER BY id LIMIT 1"
    ).fetchone()
    goods = db.execute(
        "SELECT e.produto_id, e.quantidade FROM estoque e JOIN produtos p ON p.id = e.produto_id "
        "WHERE e.deposito_id = ? AND e.quantidade > 0 AND p.tipo_cadastro = 'PRODUTO' ORDER BY e.produto_id",
        (deposit,)).fetchall()
    user = db.execute("SELECT MIN(id) FROM usuarios").fetchone()[0]
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S")
    rows = []
    for product, balance in goods:
        expiry = None if product % 7 == 0 else (today + datetime.timedelta(days=(product * 37) % 400 - 60)).isoformat()
        rows.append((unit, deposit, product, "L%06d" % product, expiry, min(balance, 10000), "", user, stamp))
    with db:
        db.executemany(
            "INSERT INTO lotes (unidade_id, deposito_id, produto_id, codigo_lote, validade, quantidade, observacao, "
            "usuario_id, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    print(f"lots: {len(rows)} in deposit {deposit}")


if __name__ == "__main__":
    main()
