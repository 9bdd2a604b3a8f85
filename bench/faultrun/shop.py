"""The shop the fault run sells in, made ready through the service's own
interface as its administrator: a cashier (user, till, open shift) per
seller, and a pool of products per store with stock enough that no online
sale is refused for stock. What the checks compare with is read here, before
the first sale: each pool product's stock per store, each till's expected
cash, and the last sale already in the database."""

import os
import random
import shutil
import sqlite3
import subprocess
import sys
import time

from .http import Client
from .processes import Service

# The browser tests' passwords: the kept generated shop is made with them.
ADMIN_PASSWORD = "admin-navegador-1"
DEMO_PASSWORD = "demo-navegador-1"
CASHIER_PASSWORD = "senha-caixa-falhas-1"
# The mark the catalogue benchmark leaves in a shop it made; the fault run
# shares that shop.
SHOP_MARK = "made-for-catalogue-bench"
DB_FILES = ("mervana.db", "mervana.db-wal", "mervana.db-shm")
BENCH_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def copy_database(source_dir, target_dir):
    for name in DB_FILES:
        target = os.path.join(target_dir, name)
        if os.path.exists(target):
            os.remove(target)
        if os.path.exists(os.path.join(source_dir, name)):
            shutil.copyfile(os.path.join(source_dir, name), target)


def kept_generated_shop(shop_dir, service_exe, scratch):
    """The generated shop in shop_dir, made there first when it is missing
    (a demo company with the browser tests' passwords, then
    generate_shop.py), as the screen benchmarks make it."""
    mark = os.path.join(shop_dir, SHOP_MARK)
    if os.path.exists(mark):
        return
    print(f"generating the shop into {shop_dir} ...", file=sys.stderr, flush=True)
    os.makedirs(shop_dir, exist_ok=True)
    demo_dir = os.path.join(scratch, "demo")
    os.makedirs(demo_dir)
    from .processes import free_port
    demo = Service(service_exe, demo_dir, free_port(), os.path.join(scratch, "demo-service.log"),
                   (ADMIN_PASSWORD, DEMO_PASSWORD), demo=True)
    demo.start()
    demo.stop()
    copy_database(demo_dir, shop_dir)
    subprocess.run([sys.executable, os.path.join(BENCH_DIR, "generate_shop.py"), shop_dir], check=True,
                   env=dict(os.environ, MERVANA_DEMO_PASSWORD=DEMO_PASSWORD), stdout=sys.stderr)
    with open(mark, "w") as f:
        f.write(f"{time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())} {service_exe}\n")


class Cashier:
    """Who sells where: a user of one store at a till of their own."""

    def __init__(self, name, login, unit, terminal, deposit):
        self.name = name
        self.login = login
        self.unit = unit
        self.terminal = terminal
        self.deposit = deposit


class Shop:
    def __init__(self):
        self.cashiers = []          # Cashier
        self.pools = {}             # unit -> [(product id, price in cents)]
        self.opening_stock = {}     # (unit, product id) -> thousandths
        self.opening_cash = {}      # terminal -> cents expected in the drawer
        self.last_sale_before = 0   # the highest sale id before the run
        self.units = []


def thousandths(value):
    return int(round(value * 1000))


def cents(value):
    return int(round(value * 100))


def add_till(database, unit, name):
    """A till no request can make yet: written straight into the database,
    which waits for the running service's lock."""
    with sqlite3.connect(database, timeout=30) as db:
        cur = db.execute("INSERT INTO caixas_terminais (unidade_id, nome, ativo) VALUES (?, ?, 1)", (unit, name))
        return cur.lastrowid


def prepare(service, cashier_count, pool_size, top_up, opening_cash, rng):
    """Users, tills, stock and open shifts for the run, through the service
    directly as its administrator."""
    admin = Client(service.url, timeout=60)
    admin.token = admin.call("POST", "/auth/login", {"usuario": "admin", "senha": ADMIN_PASSWORD})["access_token"]
    shop = Shop()
    units = [u["id"] for u in admin.call("GET", "/unidades")]
    shop.units = units
    deposits = {u: [d["id"] for d in admin.call("GET", f"/depositos?unidade_id={u}") if d.get("ativo", True)]
                for u in units}
    tills = [(u, t["id"]) for u in units
             for t in admin.call("GET", f"/caixas-terminais?unidade_id={u}") if t.get("ativo", True)]
    # One till each; stores take turns when there are more cashiers than tills.
    while len(tills) < cashier_count:
        unit = units[len(tills) % len(units)]
        tills.append((unit, add_till(service.database, unit, f"Caixa de testes {len(tills) + 1}")))

    for i in range(cashier_count):
        unit, terminal = tills[i]
        login = f"operador{i + 1}"
        admin.call("POST", "/usuarios", {
            "nome": f"Operador de caixa {i + 1}", "usuario": login, "senha": CASHIER_PASSWORD, "perfil": "CAIXA",
            "unidade_id": unit, "acesso_todas_unidades": False, "hora_inicio": "", "hora_fim": ""})
        shop.cashiers.append(Cashier(f"caixa{i + 1}", login, unit, terminal, deposits[unit][0]))

    for unit in sorted({c.unit for c in shop.cashiers}):
        products = [p for p in admin.call("GET", f"/produtos?unidade_id={unit}")
                    if p.get("tipo_cadastro") != "SERVICO" and p.get("preco", 0) > 0]
        products.sort(key=lambda p: p["id"])
        pool = rng.sample(products, min(pool_size, len(products)))
        deposit = deposits[unit][0]
        for p in pool:
            admin.call("POST", "/estoque/ajuste", {
                "unidade_id": unit, "deposito_id": deposit, "produto_id": p["id"], "quantidade": top_up,
                "tipo": "ENTRADA", "observacao": "Estoque para a rodada de falhas"})
        shop.pools[unit] = [(p["id"], cents(p["preco"])) for p in pool]
        listed = {p["id"]: p for p in admin.call("GET", f"/produtos?unidade_id={unit}")}
        for product_id, _ in shop.pools[unit]:
            shop.opening_stock[(unit, product_id)] = thousandths(listed[product_id]["estoque_nuvem"])

    for c in shop.cashiers:
        summary = admin.call("GET", f"/caixa/resumo?unidade_id={c.unit}&caixa_terminal_id={c.terminal}")
        if summary["status"] != "ABERTO":
            admin.call("POST", "/caixa/abrir", {"unidade_id": c.unit, "caixa_terminal_id": c.terminal,
                                                "valor_abertura": opening_cash / 100})
            summary = admin.call("GET", f"/caixa/resumo?unidade_id={c.unit}&caixa_terminal_id={c.terminal}")
        shop.opening_cash[c.terminal] = cents(summary["dinheiro_esperado"])

    with sqlite3.connect(f"file:{service.database}?mode=ro", uri=True, timeout=30) as db:
        shop.last_sale_before = db.execute("SELECT COALESCE(MAX(id), 0) FROM vendas").fetchone()[0]
    admin.close()
    return shop


def new_rng(seed):
    return random.Random(seed)
