#!/usr/bin/env python3
"""Gives a demo company's unit two years of sales orders and sales, the
history the sales centre benchmark reads.

    generate_sales_history.py DB [--orders N] [--sales N] [--days N] [--seed N]

DB is the mervana.db that `mervana-service --demo` made; the service must
not be running. Orders (half of them finalised, each into a sale of its own)
and counter sales of unit 1 are spread evenly over the --days days ending
yesterday, each with two items, clients and sellers of the demo. Every stocked
product of deposit 1 gets a large balance on top, so the benchmark's orders
never run short. Money is in integer cents and quantities in thousandths, as
the service keeps them.
"""
import argparse
import datetime
import random
import sqlite3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("db")
    parser.add_argument("--orders", type=int, default=30000)
    parser.add_argument("--sales", type=int, default=60000)
    parser.add_argument("--days", type=int, default=730)
    parser.add_argument("--seed", type=int, default=16)
    args = parser.parse_args()
    rnd = random.Random(args.seed)

    db = sqlite3.connect(args.db)
    db.execute("PRAGMA foreign_keys=ON")
    products = db.execute("SELECT id, preco, custo FROM produtos WHERE ativo = 1 ORDER BY id").fetchall()
    clients = [r[0] for r in db.execute("SELECT id FROM contatos WHERE tipo = 'CLIENTE'")]
    sellers = [r[0] for r in db.execute("SELECT id FROM vendedores WHERE unidade_id = 1 OR unidade_id IS NULL")]
    end = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, hour=0, minute=0, second=0, microsecond=0)
    span = args.days * 24 * 3600

    def moment(i, n):
        at = end - datetime.timedelta(seconds=span) + datetime.timedelta(seconds=span * i // n + rnd.randint(0, 59))
        return at.strftime("%Y-%m-%dT%H:%M:%S")

    def items():
        chosen = rnd.sample(products, 2)
        return [(p, rnd.randint(1, 5) * 1000, price, cost) for p, price, cost in chosen]

    def sale(at, form, client, seller, lines, order=None, origin="PDV"):
        total = sum(q // 1000 * price for _, q, price, _ in lines)
        cur = db.execute(
            "INSERT INTO vendas (unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, forma_pagamento, "
            "valor_recebido, troco, subtotal, desconto, total, status, origem, vendido_em, registrada_em, "
            "pedido_venda_id) VALUES (1, 1, 1, ?, ?, ?, ?, 0, ?, 0, ?, 'CONCLUIDA', ?, ?, ?, ?)",
            (client, seller, form, total, total, total, origin, at, at, order))
        sale_id = cur.lastrowid
        db.executemany(
            "INSERT INTO venda_itens (venda_id, produto_id, quantidade, preco_unitario, total, custo_unitario) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            [(sale_id, p, q, price, q // 1000 * price, cost) for p, q, price, cost in lines])
        return sale_id

    forms = ["DINHEIRO", "PIX", "CARTAO", "PRAZO"]
    with db:
        for i in range(args.orders):
            at = moment(i, args.orders)
            lines = items()
            form = forms[i % 4]
            client = rnd.choice(clients)
            seller = rnd.choice(sellers)
            total = sum(q // 1000 * price for _, q, price, _ in lines)
            cur = db.execute(
                "INSERT INTO pedidos_venda (unidade_id, cliente_id, vendedor_id, forma_pagamento, subtotal, total, "
                "status, criado_em) VALUES (1, ?, ?, ?, ?, ?, 'ABERTO', ?)",
                (client, seller, form, total, total, at))
            order = cur.lastrowid
            db.executemany(
                "INSERT INTO pedido_venda_itens (pedido_id, produto_id, quantidade, preco, desconto, total) "
                "VALUES (?, ?, ?, ?, 0, ?)",
                # An order line's unit price is kept in ten-thousandths of a real.
                [(order, p, q, price * 100, q // 1000 * price) for p, q, price, _ in lines])
            if i % 2 == 0:
                sold = sale(at, form, client, seller, lines, order, "PEDIDO")
                db.execute("UPDATE pedidos_venda SET status = 'FINALIZADO', venda_id = ?, finalizado_em = ? "
                           "WHERE id = ?", (sold, at, order))
        for i in range(args.sales):
            form = forms[i % 4]
            sale(moment(i, args.sales), form, rnd.choice(clients) if form == "PRAZO" else None,
                 rnd.choice(sellers), items())
        db.execute("UPDATE estoque SET quantidade = quantidade + 100000000 WHERE deposito_id = 1")
    db.execute("ANALYZE")
    db.close()


if __name__ == "__main__":
    main()
