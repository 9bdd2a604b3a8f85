#!/usr/bin/env python3
"""Fills a demo company's database with a realistic shop, the data every
benchmark after it runs on.

    generate_shop.py DATA_DIR [--service PATH] [--products N] [--clients N]
                     [--suppliers N] [--sales N] [--days N] [--until YYYY-MM-DD] [--seed N]

DATA_DIR holds the mervana.db that `mervana-service --demo --data DATA_DIR`
made (given --service and no database yet, this script starts that service
once, waits until it serves, and stops it). The service must not be running
while the shop is generated.

What it adds to the demo company: a third store with two deposits and two
tills (and a cashier for each store after the first, signing in with the demo
password), sellers, suppliers and clients with valid CNPJ and CPF, the
catalogue grown to --products products with fiscal data and valid, unique
EAN-13 barcodes (the demo's products get barcodes and fiscal data too), and
--days days of sales ending the day before --until: each with its items, the
stock movement of every stocked item, the till's shift of that day, opening
stock and the purchases that keep every balance above zero. Money is in
integer cents and quantities in thousandths, as the service keeps them.

The same seed and --until give the same shop. It ends by checking that every
balance equals the sum of its movements and that no foreign key dangles.
"""
import argparse
import datetime
import gc
import os
import socket
import sqlite3
import subprocess
import sys
import time
import unicodedata
import uuid
import random

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shop_documents import cnpj, cpf, ean13  # noqa: E402
import shop_vocabulary as vocab  # noqa: E402

NEW_UNIT = "Loja Bairro"
UNIT_SHARE = [0.45, 0.35, 0.20]          # of the sales, per store in id order
WEEKDAY = [0.9, 0.85, 0.9, 0.95, 1.15, 1.35, 0.7]   # Monday first
MONTH = [0.9, 0.9, 0.95, 0.95, 1.0, 1.0, 1.0, 1.0, 0.95, 1.0, 1.05, 1.35]
# Sales per hour of the day in UTC (the stores open 08:00 to 20:00 in Brasília, UTC-3).
HOURS = {11: 4, 12: 6, 13: 9, 14: 10, 15: 8, 16: 7, 17: 7, 18: 8, 19: 10, 20: 11, 21: 10, 22: 6}
ITEMS = ([1, 2, 3, 4, 5, 6, 7, 8], [22, 20, 17, 13, 10, 8, 6, 4])
UNITS_SOLD = ([1000, 2000, 3000, 4000, 6000], [70, 18, 6, 3, 3])
FORMS = (["DINHEIRO", "PIX", "CARTAO", "PRAZO"], [30, 30, 32, 8])
COVER_DAYS, REORDER_DAYS = 21, 7          # stock bought up to, and bought again below, that many days of sales
OPENING_CASH = 20000                      # cents in each drawer when a shift opens


def parse_args():
    p = argparse.ArgumentParser(description="Fills a demo company's database with a realistic shop.")
    p.add_argument("data_dir")
    p.add_argument("--service", help="mervana-service, run once with --demo when DATA_DIR has no database yet")
    p.add_argument("--products", type=int, default=10000, help="products in the catalogue, the demo's included")
    p.add_argument("--clients", type=int, default=5000)
    p.add_argument("--suppliers", type=int, default=300)
    p.add_argument("--sales", type=int, default=200000)
    p.add_argument("--days", type=int, default=730, help="days of sales")
    p.add_argument("--until", default=datetime.datetime.now(datetime.timezone.utc).date().isoformat(),
                   help="the sales end the day before this UTC date (default today)")
    p.add_argument("--seed", type=int, default=20261216)
    a = p.parse_args()
    for name in ("products", "clients", "suppliers", "sales", "days"):
        if getattr(a, name) < 1:
            p.error(f"--{name} must be at least 1")
    if a.suppliers < len(vocab.CATEGORIES):
        p.error(f"--suppliers must be at least {len(vocab.CATEGORIES)}, one per category")
    return a


def make_demo(service, data_dir):
    """Runs the service once with --demo, so it creates and migrates the database."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    log = open(os.path.join(data_dir, "generate-shop-service.log"), "wb")
    proc = subprocess.Popen([service, "--listen", f"127.0.0.1:{port}", "--data", data_dir, "--demo"],
                            stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 60
    try:
        while True:
            if proc.poll() is not None:
                sys.exit(f"mervana-service stopped with {proc.returncode}; see {log.name}")
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    sys.exit(f"mervana-service did not serve on port {port} within 60 s")
                time.sleep(0.05)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        log.close()


def ascii_slug(text):
    return "".join(c for c in unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode().lower()
                   if c.isalnum() or c == ".")


class Shop:
    def __init__(self, db, args):
        self.db, self.a = db, args
        self.rnd = random.Random(args.seed)
        self.until = datetime.date.fromisoformat(args.until)
        self.start = self.until - datetime.timedelta(days=args.days)
        self.counts = {}

    def one(self, sql, *params):
        row = self.db.execute(sql, params).fetchone()
        return row[0] if row else None

    def next_id(self, table):
        return (self.one(f"SELECT COALESCE(MAX(id), 0) FROM {table}") or 0) + 1

    # --- stores, tills, people ------------------------------------------------
    def structure(self):
        db = self.db
        if self.one("SELECT COUNT(*) FROM unidades WHERE nome = ?", NEW_UNIT):
            sys.exit(f"this database already holds a generated shop (store \"{NEW_UNIT}\")")
        if self.one("SELECT COUNT(*) FROM unidades") != 2:
            sys.exit("expected the demo company's two stores; make DATA_DIR with mervana-service --demo")
        unit = db.execute("INSERT INTO unidades (nome, endereco) VALUES (?, ?)",
                          (NEW_UNIT, "Rua Tiradentes, 455 - Vila Nova")).lastrowid
        for name in ("Depósito principal", "Estoque reserva"):
            db.execute("INSERT INTO depositos (unidade_id, nome) VALUES (?, ?)", (unit, name))
        for name in ("Caixa 1", "Caixa 2"):
            db.execute("INSERT INTO caixas_terminais (unidade_id, nome) VALUES (?, ?)", (unit, name))
        self.units = [r[0] for r in db.execute("SELECT id FROM unidades ORDER BY id")]
        self.deposits = {u: [r[0] for r in db.execute("SELECT id FROM depositos WHERE unidade_id = ? ORDER BY id", (u,))]
                         for u in self.units}
        self.tills = {u: [r[0] for r in db.execute(
            "SELECT id FROM caixas_terminais WHERE unidade_id = ? ORDER BY id", (u,))] for u in self.units}
        users = {r[0]: (r[1], r[2]) for r in db.execute("SELECT usuario, id, senha_hash FROM usuarios")}
        admin = self.one("SELECT id FROM usuarios WHERE perfil = 'ADMIN' ORDER BY id")
        # A cashier per store; the second and third sign in with the demo cashier's password.
        cashier = users.get("caixa", (admin, None))
        self.cashiers = {self.units[0]: cashier[0]}
        for n, (unit_id, name) in enumerate(zip(self.units[1:], ["Luciana Prado", "Rogério Batista"]), start=2):
            if cashier[1] is None:
                self.cashiers[unit_id] = admin
                continue
            self.cashiers[unit_id] = db.execute(
                "INSERT INTO usuarios (nome, usuario, senha_hash, perfil, unidade_id, acesso_todas_unidades) "
                "VALUES (?, ?, ?, 'CAIXA', ?, 0)", (name, f"caixa{n}", cashier[1], unit_id)).lastrowid
        self.stock_user = users.get("estoquista", (admin,))[0]
        # Commissions in hundredths of a percent (2.5 % is 250).
        db.executemany("INSERT INTO vendedores (unidade_id, nome, comissao_pct) VALUES (?, ?, ?)",
                       [(self.units[2], "Tatiane Moura", 250), (self.units[2], "Wagner Dias", 200),
                        (self.units[1], "Simone Araújo", 300)])
        self.sellers = {u: [r[0] for r in db.execute(
            "SELECT id FROM vendedores WHERE ativo = 1 AND (unidade_id = ? OR unidade_id IS NULL) ORDER BY id", (u,))]
            for u in self.units}
        self.counts["stores"] = len(self.units)

    def contacts(self):
        rnd, a = self.rnd, self.a
        cities = vocab.CITIES
        city_weights = [12 if i < 6 else 3 if c[1] == "SP" else 1 for i, c in enumerate(cities)]
        used_docs, used_names = set(), set()
        rows = []
        next_id = self.next_id("contatos")

        def document(person):
            while True:
                d = cpf(f"{rnd.randrange(10**8, 10**9):09d}") if person else cnpj(f"{rnd.randrange(10**7, 10**8):08d}")
                if d not in used_docs:
                    used_docs.add(d)
                    return d

        def place():
            city, uf, ddd = rnd.choices(cities, city_weights)[0]
            return city, uf, ddd, f"{rnd.choice(vocab.STREETS)}, {rnd.randint(1, 2999)}"

        suppliers = []
        for n in range(a.suppliers):
            while True:
                name = (f"{rnd.choice(vocab.SUPPLIER_BUSINESSES)} {rnd.choice(vocab.COMPANY_WORDS)} "
                        f"{rnd.choice(vocab.SURNAMES)} Ltda")
                if name not in used_names:
                    break
            used_names.add(name)
            city, uf, ddd, street = place()
            cid = next_id + len(rows)
            rows.append((cid, "FORNECEDOR", name, "JURIDICA", document(False),
                         f"vendas.{ascii_slug(name.split()[1])}{cid}@{rnd.choice(vocab.EMAIL_DOMAINS)}",
                         f"({ddd}) 3{rnd.randint(100, 999)}-{rnd.randint(0, 9999):04d}", city, uf, street, 0, "", 1))
            suppliers.append((cid, name))
        clients = []
        for n in range(a.clients):
            person = rnd.random() < 0.85
            if person:
                first = rnd.choice(vocab.FIRST_NAMES)
                name = f"{first} {rnd.choice(vocab.SURNAMES)} {rnd.choice(vocab.SURNAMES)}"
            else:
                name = f"{rnd.choice(vocab.CLIENT_BUSINESSES)} {rnd.choice(vocab.COMPANY_WORDS)}"
                if name in used_names:
                    name += f" {rnd.choice(vocab.SURNAMES)}"
                name += rnd.choice([" Ltda", " ME", " EIRELI", ""])
            used_names.add(name)
            city, uf, ddd, street = place()
            cid = next_id + len(rows)
            email = ""
            if rnd.random() < 0.75:
                email = f"{ascii_slug(name.split()[0])}.{ascii_slug(name.split()[-1])}{cid}@{rnd.choice(vocab.EMAIL_DOMAINS)}"
            phone = (f"({ddd}) 9{rnd.randint(6000, 9999)}-{rnd.randint(0, 9999):04d}" if person
                     else f"({ddd}) 3{rnd.randint(100, 999)}-{rnd.randint(0, 9999):04d}")
            limit = rnd.choice([50000, 100000, 200000, 300000, 500000]) if rnd.random() < 0.3 else 0
            rows.append((cid, "CLIENTE", name, "FISICA" if person else "JURIDICA", document(person), email, phone, city, uf,
                         street, limit, "", 1))
            clients.append(cid)
        self.db.executemany(
            "INSERT INTO contatos (id, tipo, nome, tipo_pessoa, documento, email, telefone, cidade, uf, logradouro, "
            "limite_credito, observacao, ativo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        # The service finds repeated documents by their digits.
        self.db.execute("UPDATE contatos SET documento_digitos = REPLACE(REPLACE(REPLACE(documento, '.', ''), '-', ''), '/', '') "
                        "WHERE id >= ?", (next_id,))
        self.suppliers = suppliers
        self.clients = clients + [r[0] for r in self.db.execute(
            "SELECT id FROM contatos WHERE tipo = 'CLIENTE' AND id < ?", (next_id,))]
        self.counts["suppliers"], self.counts["clients"] = len(suppliers), len(clients)

    # --- catalogue --------------------------------------------------------------
    def catalogue(self):
        rnd, db = self.rnd, self.db
        categories = sorted(vocab.CATEGORIES)
        # Each category buys from its own suppliers.
        by_category = {c: [] for c in categories}
        for n, supplier in enumerate(self.suppliers):
            by_category[categories[n % len(categories)]].append(supplier)
        brands = sorted({b for _, _, brands in vocab.CATEGORIES.values() for b in brands})
        maker = {b: 2001 + 7 * n for n, b in enumerate(brands)}     # 789 + maker + item: Brazilian-made goods
        made = {b: 0 for b in brands}

        def fiscal(category):
            ncm, cest, _ = vocab.CATEGORIES[category]
            origin = rnd.choices("0123456780", [80, 2, 6, 1, 1, 2, 1, 1, 1, 5])[0]
            supplier_id, supplier_name = rnd.choice(by_category[category])
            return (origin, ncm, cest, "S" if cest else "", "500" if cest else "102", "49", "49", "5102", "6102",
                    supplier_id, supplier_name)

        # The demo's products keep their names and prices and get what the generated ones have.
        demo = db.execute("SELECT id, categoria FROM produtos WHERE tipo_cadastro = 'PRODUTO' ORDER BY id").fetchall()
        updates = []
        for pid, category in demo:
            f = fiscal(category if category in vocab.CATEGORIES else "Mercearia")
            barcode = ean13(f"789100{pid:06d}")
            updates.append((barcode, barcode) + f[:9] + (f[9], f"{f[9] % 1000:03d}-{pid:05d}", pid))
        db.executemany(
            "UPDATE produtos SET codigo_barras = ?, gtin_ean = ?, origem_fiscal = ?, ncm = ?, cest = ?, ind_escala = ?, "
            "csosn = ?, cst_pis = ?, cst_cofins = ?, cfop_interno = ?, cfop_interestadual = ?, "
            "fornecedor_principal_id = ?, codigo_fornecedor = ? WHERE id = ?", updates)

        existing = self.one("SELECT COUNT(*) FROM produtos")
        wanted = self.a.products - existing
        if wanted < 1:
            sys.exit(f"--products must be above the {existing} products the catalogue already has")
        pool = [(base, line, brand, k)
                for base in vocab.PRODUCT_BASES for line in vocab.LINES
                for brand in vocab.CATEGORIES[base[1]][2] for k in range(len(base[3]))]
        picks = rnd.sample(pool, min(wanted, len(pool)))
        while len(picks) < wanted:   # beyond the vocabulary: the same goods in boxes
            picks.append(rnd.choice(pool) + (len(picks),))
        first_id = self.next_id("produtos")
        rows, self.products = [], []
        for n, pick in enumerate(picks):
            (base, category, unit, sizes, low, high), line, brand, k = pick[:4]
            pid = first_id + n
            name = f"{base}{line} {brand} {sizes[k]}" + (f" (cx {pick[4] % 48 + 2} un)" if len(pick) > 4 else "")
            step = (high - low) / len(sizes)
            price = int(low + step * (k + rnd.random())) // 10 * 10 + 9
            cost = int(price * rnd.uniform(0.55, 0.78))
            made[brand] += 1
            barcode = ean13(f"789{maker[brand]:04d}{made[brand]:05d}")
            origin, ncm, cest, scale, csosn, cst_pis, cst_cofins, cfop_in, cfop_out, sup_id, sup_name = fiscal(category)
            weighed = unit == "KG"
            minimum = rnd.choice([2, 5, 10, 20]) * 1000
            rows.append((pid, "PRODUTO", f"P{pid:05d}", barcode, name, brand, category, unit, cost, price, barcode,
                         minimum, minimum * rnd.choice([5, 10, 20]),
                         f"Corredor {rnd.randint(1, 14)}, prateleira {rnd.choice('ABCDE')}",
                         sup_id, name.upper()[:60], f"{sup_id % 1000:03d}-{pid:05d}", origin, ncm, cest, scale, csosn,
                         cst_pis, cst_cofins, cfop_in, cfop_out))
            self.products.append((pid, price, weighed))
        db.executemany(
            "INSERT INTO produtos (id, tipo_cadastro, codigo, codigo_barras, nome, marca, categoria, unidade, custo, preco, "
            "gtin_ean, estoque_minimo, estoque_maximo, localizacao, fornecedor_principal_id, descricao_fornecedor, "
            "codigo_fornecedor, origem_fiscal, ncm, cest, ind_escala, csosn, cst_pis, cst_cofins, cfop_interno, "
            "cfop_interestadual) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            rows)
        self.demo_products = [pid for pid, _ in demo]
        self.counts["products"] = existing + len(rows)

    # --- two years of trade -------------------------------------------------------
    def trade(self):
        rnd, db, a = self.rnd, self.db, self.a
        units, products = self.units, self.products
        deposits = [d for u in units for d in self.deposits[u]]
        dep_index = {d: j for j, d in enumerate(deposits)}
        nd = len(deposits)
        # Each store sells from its first deposit, some sales from its second.
        sale_deps = {u: ([dep_index[self.deposits[u][0]], dep_index[self.deposits[u][1]]], [85, 15]) for u in units}

        days = [self.start + datetime.timedelta(days=n) for n in range(a.days)]
        weights = [WEEKDAY[d.weekday()] * MONTH[d.month - 1] * (0.85 + 0.3 * n / max(1, a.days - 1))
                   for n, d in enumerate(days)]
        scale = a.sales / sum(weights)
        per_day = [int(w * scale) for w in weights]
        for n in sorted(range(a.days), key=lambda n: per_day[n] - weights[n] * scale)[:a.sales - sum(per_day)]:
            per_day[n] += 1

        # Popularity: a few products sell every day, most now and then.
        order = list(range(len(products)))
        rnd.shuffle(order)
        popularity = [0.0] * len(products)
        for rank, i in enumerate(order, start=1):
            popularity[i] = rank ** -0.8
        total_pop = sum(popularity)
        cum, acc = [], 0.0
        for w in popularity:
            acc += w
            cum.append(acc)
        mean_items = sum(x * w for x, w in zip(*ITEMS)) / sum(ITEMS[1])
        mean_units = sum(x * w for x, w in zip(*UNITS_SOLD)) / sum(UNITS_SOLD[1])
        max_level, reorder = [0] * (len(products) * nd), [0] * (len(products) * nd)
        for i, (pid, price, weighed) in enumerate(products):
            per_unit_day = 1325 if weighed else mean_units
            for u, share in zip(units, UNIT_SHARE):
                daily = a.sales / a.days * share * mean_items * popularity[i] / total_pop * per_unit_day
                for j, dshare in zip(sale_deps[u][0], (0.85, 0.15)):
                    rate = daily * dshare
                    top = int(rate * COVER_DAYS) // 1000 * 1000 + 6000
                    max_level[i * nd + j] = top
                    reorder[i * nd + j] = min(top - 1000, int(rate * REORDER_DAYS) // 1000 * 1000 + 2000)
        bal = [0] * (len(products) * nd)

        ids = {t: self.next_id(t) for t in ("vendas", "venda_itens", "movimentos_estoque", "caixa_turnos")}
        sale_id, item_id, move_id, shift_id = ids["vendas"], ids["venda_itens"], ids["movimentos_estoque"], ids["caixa_turnos"]
        sales, items, moves, shifts = [], [], [], []
        clock = [f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}" for s in range(86400)]
        hours, hour_w = list(HOURS), list(HOURS.values())
        stock_user = self.stock_user

        def flush():
            db.executemany("INSERT INTO movimentos_estoque (id, produto_id, deposito_id, tipo, quantidade, saldo_apos, "
                           "origem, referencia_id, usuario_id, observacao, criado_em) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", moves)
            db.executemany("INSERT INTO vendas (id, unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, "
                           "usuario_id, forma_pagamento, valor_recebido, troco, subtotal, desconto, total, status, origem, "
                           "observacao, client_operation_id, vendido_em, registrada_em, caixa_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 'CONCLUIDA', 'PDV', '', ?, ?, ?, ?)", sales)
            # Each item keeps what its product cost when sold.
            db.executemany("INSERT INTO venda_itens (id, venda_id, produto_id, quantidade, preco_unitario, total, "
                           "custo_unitario) VALUES (?, ?, ?, ?, ?, ?, (SELECT custo FROM produtos WHERE id = ?))",
                           ((*item, item[2]) for item in items))
            self.counts["movements"] = self.counts.get("movements", 0) + len(moves)
            self.counts["items"] = self.counts.get("items", 0) + len(items)
            moves.clear(), sales.clear(), items.clear()

        def buy(key, quantity, at, origin):
            nonlocal move_id
            bal[key] += quantity
            i, j = divmod(key, nd)
            moves.append((move_id, products[i][0], deposits[j], "ENTRADA", quantity, bal[key], origin, None,
                          stock_user, "", at))
            move_id += 1

        # Opening stock the day before the first sale, every product in every deposit.
        opening = f"{self.start - datetime.timedelta(days=1)}T10:00:00"
        for key in range(len(bal)):
            buy(key, max_level[key] or 6000, opening, "ESTOQUE_INICIAL")
        demo_new_stock = []
        for pid in self.demo_products:        # the demo stocked its stores, not the new one
            for d in self.deposits[units[2]]:
                q = rnd.randint(20, 80) * 1000
                moves.append((move_id, pid, d, "ENTRADA", q, q, "ESTOQUE_INICIAL", None, stock_user, "", opening))
                move_id += 1
                demo_new_stock.append((pid, d, q))

        low = set()
        forms, form_w = FORMS
        for n, day in enumerate(days):
            date = day.isoformat()
            for key in sorted(low):           # the morning's purchases, before the stores open
                if bal[key] <= reorder[key]:  # not already bought in a rush since
                    buy(key, max_level[key] - bal[key], f"{date}T10:00:00", "COMPRA")
            low.clear()
            count = per_day[n]
            if not count:
                continue
            unit_of = rnd.choices(range(len(units)), UNIT_SHARE, k=count)
            times = sorted(zip((h * 3600 + rnd.randrange(3600) for h in rnd.choices(hours, hour_w, k=count)), unit_of))
            n_items = rnd.choices(ITEMS[0], ITEMS[1], k=count)
            picks = rnd.choices(range(len(products)), cum_weights=cum, k=sum(n_items))
            k = 0
            day_shifts = {}
            for (second, ui), n_it in zip(times, n_items):
                u = units[ui]
                at = f"{date}T{clock[second]}"
                till = rnd.choice(self.tills[u]) if len(self.tills[u]) == 1 or rnd.random() < 0.4 else self.tills[u][0]
                j = rnd.choices(*sale_deps[u])[0]
                total, seen = 0, set()
                for i in picks[k:k + n_it]:
                    if i in seen:
                        continue
                    seen.add(i)
                    pid, price, weighed = products[i]
                    q = rnd.randrange(150, 2500, 5) if weighed else rnd.choices(*UNITS_SOLD)[0]
                    line = (price * q + 500) // 1000
                    total += line
                    items.append((item_id, sale_id, pid, q, price, line))
                    item_id += 1
                    key = i * nd + j
                    if bal[key] < q:          # a rush the morning's purchase did not cover
                        buy(key, max_level[key] + q, at, "COMPRA")
                    bal[key] -= q
                    moves.append((move_id, pid, deposits[j], "SAIDA", q, bal[key], "VENDA", sale_id,
                                  self.cashiers[u], "", at))
                    move_id += 1
                    if bal[key] <= reorder[key]:
                        low.add(key)
                k += n_it
                form = rnd.choices(forms, form_w)[0]
                client = rnd.choice(self.clients) if form == "PRAZO" or rnd.random() < 0.25 else None
                seller = rnd.choice(self.sellers[u]) if self.sellers[u] and rnd.random() < 0.6 else None
                received = total
                if form == "DINHEIRO" and rnd.random() < 0.8:
                    note = rnd.choice([500, 1000, 2000, 5000, 10000])
                    received = -(-total // note) * note
                shift = day_shifts.get(till)
                if shift is None:
                    shift = day_shifts[till] = [shift_id, u, till, 0]
                    shift_id += 1
                if form == "DINHEIRO":
                    shift[3] += total
                sales.append((sale_id, u, deposits[j], till, client, seller, self.cashiers[u], form, received,
                              received - total, total, total, str(uuid.UUID(int=rnd.getrandbits(128), version=4)),
                              at, at, shift[0]))
                sale_id += 1
            for sid, u, till, cash in day_shifts.values():
                expected = OPENING_CASH + cash
                counted = expected if rnd.random() < 0.95 else expected + rnd.choice([-500, -200, -50, 100, 300])
                shifts.append((sid, u, till, self.cashiers[u], f"{date}T10:45:00", OPENING_CASH,
                               f"{date}T23:20:00", self.cashiers[u], counted, expected))
            if len(items) > 200000:
                flush()
        flush()
        db.executemany("INSERT INTO caixa_turnos (id, unidade_id, caixa_terminal_id, usuario_id, aberto_em, "
                       "valor_abertura, fechado_em, fechado_por, valor_fechamento, valor_esperado, status) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'FECHADO')", shifts)
        balances = [(products[key // nd][0], deposits[key % nd], b) for key, b in enumerate(bal)]
        db.executemany("INSERT INTO estoque (produto_id, deposito_id, quantidade) VALUES (?, ?, ?)",
                       balances + demo_new_stock)
        self.counts["sales"] = sale_id - ids["vendas"]
        self.counts["shifts"] = len(shifts)
        self.counts["purchases"] = self.one("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA'")


def check(db):
    """Prints the soundness checks; answers whether all passed."""
    # Each direction on its own, so each side is looked up through its index.
    wrong = db.execute(
        "SELECT COUNT(*) FROM (SELECT produto_id, deposito_id, "
        "SUM(CASE tipo WHEN 'ENTRADA' THEN quantidade ELSE -quantidade END) AS q "
        "FROM movimentos_estoque GROUP BY produto_id, deposito_id) m "
        "LEFT JOIN estoque e USING (produto_id, deposito_id) WHERE COALESCE(e.quantidade, 0) <> m.q").fetchone()[0]
    wrong += db.execute(
        "SELECT COUNT(*) FROM estoque e WHERE quantidade <> 0 AND NOT EXISTS (SELECT 1 FROM movimentos_estoque m "
        "WHERE m.produto_id = e.produto_id AND m.deposito_id = e.deposito_id)").fetchone()[0]
    pairs = db.execute("SELECT COUNT(*) FROM estoque").fetchone()[0]
    negative = db.execute("SELECT COUNT(*) FROM estoque WHERE quantidade < 0").fetchone()[0]
    dangling = db.execute("PRAGMA foreign_key_check").fetchall()
    print(f"check: {pairs} stock balances, {wrong} differ from the sum of their movements, {negative} below zero; "
          f"{len(dangling)} dangling foreign keys")
    return wrong == 0 and negative == 0 and not dangling


def main():
    args = parse_args()
    began = time.monotonic()
    path = os.path.join(args.data_dir, "mervana.db")
    if not os.path.exists(path):
        if not args.service:
            sys.exit(f"{path} does not exist; make it with mervana-service --demo, or pass --service")
        os.makedirs(args.data_dir, exist_ok=True)
        make_demo(args.service, args.data_dir)
        print(f"demo company made by {args.service} in {time.monotonic() - began:.1f} s")
    gc.disable()   # millions of small tuples and no cycles: the collector would only rescan them
    db = sqlite3.connect(path, isolation_level=None)
    try:
        db.execute("PRAGMA busy_timeout = 0")
        # Fast while generating, WAL again afterwards; leaving WAL fails while the service holds the file.
        if db.execute("PRAGMA journal_mode = MEMORY").fetchone()[0] != "memory":
            sys.exit("could not take the database for itself: stop the service first")
    except sqlite3.OperationalError as e:
        sys.exit(f"could not take the database for itself ({e}): stop the service first")
    db.execute("PRAGMA synchronous = OFF")
    db.execute("PRAGMA cache_size = -400000")
    db.execute("BEGIN IMMEDIATE")
    shop = Shop(db, args)
    try:
        shop.structure()
        shop.contacts()
        shop.catalogue()
        shop.trade()
        db.execute("COMMIT")
    finally:   # a refusal or a fault leaves the demo as it was, in WAL as the service keeps it
        if db.in_transaction:
            db.execute("ROLLBACK")
        db.execute("PRAGMA journal_mode = WAL")
    made = time.monotonic()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    c = shop.counts
    print(f"made {c['stores']} stores, {c['products']} products, {c['clients']} clients, {c['suppliers']} suppliers, "
          f"{c['sales']} sales ({shop.start} to {shop.until - datetime.timedelta(days=1)}) with {c['items']} items, "
          f"{c['shifts']} till shifts, {c['movements']} stock movements ({c['purchases']} purchases) "
          f"in {made - began:.1f} s")
    ok = check(db)
    db.close()
    print(f"database {os.path.getsize(path) / 1048576:.0f} MiB; took {time.monotonic() - began:.1f} s in all")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
