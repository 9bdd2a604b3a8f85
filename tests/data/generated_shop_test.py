#!/usr/bin/env python3
"""The generated shop is sound: a small one (200 products, 1,000 sales over
60 days) made by bench/generate_shop.py on a demo company that the real
service created, checked in the database and through the restarted service.

Usage: generated_shop_test.py MERVANA_SERVICE GENERATE_SHOP_PY
"""
import json
import os
import re
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SERVICE, GENERATOR = sys.argv[1], sys.argv[2]
PASSWORD = "senha-demo-teste"
SIZES = {"products": 200, "sales": 1000, "clients": 50, "suppliers": 20}


def ean13_ok(code):
    if not re.fullmatch(r"\d{13}", code):
        return False
    weighted = sum(int(c) * w for c, w in zip(code, [1, 3] * 6 + [1]))
    return weighted % 10 == 0


def check_digits_ok(digits, weights):
    """A CPF's or CNPJ's two check digits, each from the digits before it and its weights."""
    for weights_n in (weights, [weights[0] + 1] + weights):
        rest = sum(int(d) * w for d, w in zip(digits, weights_n)) % 11
        if digits[len(weights_n)] != str(0 if rest < 2 else 11 - rest):
            return False
    return True


CPF_WEIGHTS = [10, 9, 8, 7, 6, 5, 4, 3, 2]
CNPJ_WEIGHTS = [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2]


def document_ok(text):
    digits = re.sub(r"\D", "", text)
    if re.fullmatch(r"\d{3}\.\d{3}\.\d{3}-\d{2}", text):
        return len(set(digits)) > 1 and check_digits_ok(digits, CPF_WEIGHTS)
    if re.fullmatch(r"\d{2}\.\d{3}\.\d{3}/\d{4}-\d{2}", text):
        return check_digits_ok(digits, CNPJ_WEIGHTS)
    return False


class Service:
    def __init__(self, data, demo):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        env = dict(os.environ, MERVANA_DEMO_PASSWORD=PASSWORD, MERVANA_ADMIN_PASSWORD="senha-admin-teste")
        self.log = open(os.path.join(data, "..", "service.log"), "ab")
        self.proc = subprocess.Popen([SERVICE, "--listen", f"127.0.0.1:{self.port}", "--data", data]
                                     + (["--demo"] if demo else []), stdout=self.log, stderr=subprocess.STDOUT, env=env)
        deadline = time.monotonic() + 30
        while True:   # serving once any HTTP answer comes (401 without a session)
            if self.proc.poll() is not None:
                raise AssertionError(f"the service stopped with {self.proc.returncode}")
            try:
                self.request("GET", "/unidades")
                break
            except urllib.error.HTTPError:
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("the service did not answer within 30 s")
                time.sleep(0.05)

    def request(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method, headers=headers,
                                     data=None if body is None else json.dumps(body).encode())
        with urllib.request.urlopen(req, timeout=30) as answer:
            return json.load(answer)

    def sign_in(self, login):
        return self.request("POST", "/auth/login", {"usuario": login, "senha": PASSWORD})["access_token"]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class GeneratedShopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="generated-shop-")
        cls.data = os.path.join(cls.tmp.name, "data")
        os.mkdir(cls.data)
        Service(cls.data, demo=True).stop()
        db = sqlite3.connect(os.path.join(cls.data, "mervana.db"))
        cls.demo_sales = db.execute("SELECT MAX(id) FROM vendas").fetchone()[0]
        cls.demo_contacts = db.execute("SELECT MAX(id) FROM contatos").fetchone()[0]
        db.close()
        args = [sys.executable, GENERATOR, cls.data, "--days", "60", "--until", "2026-12-16"]
        for name, value in SIZES.items():
            args += [f"--{name}", str(value)]
        run = subprocess.run(args, capture_output=True, text=True, timeout=120)
        cls.output = run.stdout + run.stderr
        assert run.returncode == 0, cls.output
        cls.db = sqlite3.connect(os.path.join(cls.data, "mervana.db"))

    @classmethod
    def tearDownClass(cls):
        cls.db.close()
        cls.tmp.cleanup()

    def rows(self, sql, *params):
        return self.db.execute(sql, params).fetchall()

    def value(self, sql, *params):
        return self.db.execute(sql, params).fetchone()[0]

    def test_the_checkers_know_valid_codes_from_invalid_ones(self):
        cases = [  # worked out by hand from the published rules
            (ean13_ok, "4006381333931", True), (ean13_ok, "4006381333932", False),
            (ean13_ok, "7891000315507", True), (ean13_ok, "789100031550", False),
            (document_ok, "111.444.777-35", True), (document_ok, "111.444.777-36", False),
            (document_ok, "111.111.111-11", False), (document_ok, "11.222.333/0001-81", True),
            (document_ok, "11.222.333/0001-80", False), (document_ok, "11222333000181", False),
        ]
        for check, code, valid in cases:
            with self.subTest(code=code):
                self.assertEqual(check(code), valid)

    def test_sizes_and_stores(self):
        new_sales = self.value("SELECT COUNT(*) FROM vendas WHERE id > ?", self.demo_sales)
        cases = [
            ("products", "SELECT COUNT(*) FROM produtos", 200),
            ("sales", f"SELECT COUNT(*) FROM vendas WHERE id > {self.demo_sales}", 1000),
            ("clients", f"SELECT COUNT(*) FROM contatos WHERE tipo = 'CLIENTE' AND id > {self.demo_contacts}", 50),
            ("suppliers", f"SELECT COUNT(*) FROM contatos WHERE tipo = 'FORNECEDOR' AND id > {self.demo_contacts}", 20),
            ("stores", "SELECT COUNT(*) FROM unidades", 3),
            ("stores with two deposits and a till", "SELECT COUNT(*) FROM unidades u WHERE "
             "(SELECT COUNT(*) FROM depositos d WHERE d.unidade_id = u.id) >= 2 AND "
             "(SELECT COUNT(*) FROM caixas_terminais c WHERE c.unidade_id = u.id) >= 1", 3),
            ("stores with sales", f"SELECT COUNT(DISTINCT unidade_id) FROM vendas WHERE id > {self.demo_sales}", 3),
        ]
        self.assertEqual(new_sales, 1000, self.output)
        for name, sql, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.value(sql), expected)

    def test_stock_balances_are_their_movements(self):
        balances = {(p, d): q for p, d, q in self.rows("SELECT produto_id, deposito_id, quantidade FROM estoque")}
        running, broken = {}, []
        for mid, p, d, kind, q, after in self.rows(
                "SELECT id, produto_id, deposito_id, tipo, quantidade, saldo_apos FROM movimentos_estoque ORDER BY id"):
            running[p, d] = running.get((p, d), 0) + (q if kind == "ENTRADA" else -q)
            if running[p, d] != after or after < 0 or q <= 0:
                broken.append((mid, p, d, kind, q, after, running[p, d]))
        self.assertEqual(broken[:5], [])
        differ = {k: (balances.get(k, 0), running.get(k, 0)) for k in set(balances) | set(running)
                  if balances.get(k, 0) != running.get(k, 0)}
        self.assertEqual(differ, {})
        self.assertIn(", 0 differ from the sum of their movements, 0 below zero; 0 dangling foreign keys", self.output)
        origins = {o for (o,) in self.rows("SELECT DISTINCT origem FROM movimentos_estoque")}
        self.assertLessEqual({"ESTOQUE_INICIAL", "COMPRA", "VENDA"}, origins)

    def test_sales_add_up_and_move_their_stock(self):
        s = self.demo_sales
        cases = [
            ("total is the sum of the items", "SELECT COUNT(*) FROM vendas v WHERE id > ? AND (total <> subtotal OR "
             "total <> (SELECT SUM(total) FROM venda_itens i WHERE i.venda_id = v.id) OR desconto <> 0)"),
            ("every sale has items", "SELECT COUNT(*) FROM vendas v WHERE id > ? AND NOT EXISTS "
             "(SELECT 1 FROM venda_itens i WHERE i.venda_id = v.id)"),
            ("change is what was received over the total", "SELECT COUNT(*) FROM vendas WHERE id > ? AND "
             "(troco <> valor_recebido - total OR troco < 0 OR "
             "(forma_pagamento <> 'DINHEIRO' AND valor_recebido <> total))"),
            ("on account needs a client", "SELECT COUNT(*) FROM vendas WHERE id > ? AND forma_pagamento = 'PRAZO' "
             "AND cliente_id IS NULL"),
            ("clients are clients", "SELECT COUNT(*) FROM vendas v JOIN contatos c ON c.id = v.cliente_id "
             "WHERE v.id > ? AND c.tipo <> 'CLIENTE'"),
            ("made and recorded at once, as UTC times", "SELECT COUNT(*) FROM vendas WHERE id > ? AND "
             "(registrada_em <> vendido_em OR vendido_em NOT GLOB "
             "'2026-1[0-2]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' OR vendido_em >= '2026-12-16')"),
            ("the deposit and till are the store's", "SELECT COUNT(*) FROM vendas v WHERE id > ? AND NOT EXISTS "
             "(SELECT 1 FROM depositos d JOIN caixas_terminais c ON c.unidade_id = d.unidade_id "
             "WHERE d.id = v.deposito_id AND c.id = v.caixa_terminal_id AND d.unidade_id = v.unidade_id)"),
            ("the seller serves the store", "SELECT COUNT(*) FROM vendas v JOIN vendedores s ON s.id = v.vendedor_id "
             "WHERE v.id > ? AND s.unidade_id IS NOT NULL AND s.unidade_id <> v.unidade_id"),
            ("each item has its one SAIDA", "SELECT COUNT(*) FROM venda_itens i JOIN vendas v ON v.id = i.venda_id "
             "WHERE v.id > ? AND (SELECT COUNT(*) FROM movimentos_estoque m WHERE m.referencia_id = v.id AND "
             "m.origem = 'VENDA' AND m.tipo = 'SAIDA' AND m.produto_id = i.produto_id AND "
             "m.deposito_id = v.deposito_id AND m.quantidade = i.quantidade AND m.criado_em = v.vendido_em) <> 1"),
            ("no SAIDA without its item", "SELECT COUNT(*) FROM movimentos_estoque m WHERE m.origem = 'VENDA' AND "
             "m.referencia_id > ? AND NOT EXISTS (SELECT 1 FROM venda_itens i WHERE i.venda_id = m.referencia_id "
             "AND i.produto_id = m.produto_id)"),
        ]
        for name, sql in cases:
            with self.subTest(name):
                self.assertEqual(self.value(sql, s), 0)
        forms = {f for (f,) in self.rows("SELECT DISTINCT forma_pagamento FROM vendas WHERE id > ?", s)}
        self.assertEqual(forms, {"DINHEIRO", "PIX", "CARTAO", "PRAZO"})
        self.assertGreater(self.value("SELECT COUNT(*) FROM vendas WHERE id > ? AND vendedor_id IS NOT NULL", s), 0)

    def test_each_sale_is_in_its_tills_shift_of_the_day(self):
        s = self.demo_sales
        cases = [
            ("sale inside its shift", "SELECT COUNT(*) FROM vendas v LEFT JOIN caixa_turnos t ON t.id = v.caixa_id "
             "WHERE v.id > ? AND (t.id IS NULL OR t.caixa_terminal_id <> v.caixa_terminal_id OR "
             "t.unidade_id <> v.unidade_id OR v.vendido_em < t.aberto_em OR v.vendido_em > t.fechado_em)"),
            ("one shift per till and day", "SELECT COUNT(*) FROM (SELECT caixa_terminal_id, substr(aberto_em, 1, 10) "
             "FROM caixa_turnos GROUP BY 1, 2 HAVING COUNT(*) > 1)"),
            ("every shift closed, its expected cash the opening plus cash sales", "SELECT COUNT(*) FROM caixa_turnos t "
             "WHERE (status <> 'FECHADO' OR valor_esperado <> valor_abertura + "
             "(SELECT COALESCE(SUM(total), 0) FROM vendas v WHERE v.caixa_id = t.id AND forma_pagamento = 'DINHEIRO'))"),
            ("no empty shift", "SELECT COUNT(*) FROM caixa_turnos t WHERE NOT EXISTS "
             "(SELECT 1 FROM vendas v WHERE v.caixa_id = t.id)"),
        ]
        for name, sql in cases:
            with self.subTest(name):
                self.assertEqual(self.value(sql, *([s] if "?" in sql else [])), 0)

    def test_products_carry_valid_codes_and_fiscal_data(self):
        products = self.rows("SELECT id, codigo_barras, gtin_ean, ncm, cest, cfop_interno, cfop_interestadual, "
                             "origem_fiscal, csosn, preco, custo, codigo, typeof(preco), typeof(custo), "
                             "(SELECT tipo FROM contatos c WHERE c.id = fornecedor_principal_id) "
                             "FROM produtos WHERE tipo_cadastro = 'PRODUTO'")
        self.assertEqual(len(products), 199)   # the demo's delivery is a service
        bad = []
        for (pid, barcode, gtin, ncm, cest, cfop_in, cfop_out, origin, csosn, price, cost, code, price_type,
             cost_type, supplier) in products:
            checks = [ean13_ok(barcode), gtin == barcode, re.fullmatch(r"\d{8}", ncm),
                      re.fullmatch(r"(\d{7})?", cest), cfop_in == "5102", cfop_out == "6102",
                      re.fullmatch(r"[0-8]", origin), csosn in ("102", "500"), price_type == cost_type == "integer",
                      0 < cost <= price, code != "", supplier == "FORNECEDOR"]
            if not all(checks):
                bad.append((pid, barcode, ncm, cest, origin, csosn, price, cost, supplier))
        self.assertEqual(bad[:5], [])
        barcodes = [p[1] for p in products]
        self.assertEqual(len(set(barcodes)), len(barcodes))
        self.assertGreater(self.value("SELECT COUNT(*) FROM produtos WHERE cest <> ''"), 0)

    def test_contacts_carry_valid_documents(self):
        contacts = self.rows("SELECT id, tipo, tipo_pessoa, documento, email, telefone, cidade, uf, documento_digitos "
                             "FROM contatos WHERE id > ?", self.demo_contacts)
        bad = [c for c in contacts if not document_ok(c[3])
               or c[2] not in ("FISICA", "JURIDICA")
               or (c[2] == "FISICA") != bool(re.fullmatch(r"[\d.]{11}-\d\d", c[3]))
               or (c[1] == "FORNECEDOR" and c[2] != "JURIDICA")
               or c[8] != re.sub(r"\D", "", c[3])
               or not re.fullmatch(r"\(\d\d\) \d{4,5}-\d{4}", c[5]) or not c[6] or not re.fullmatch(r"[A-Z]{2}", c[7])
               or (c[4] and not re.fullmatch(r"[a-z0-9.]+@example\.[a-z.]+", c[4]))]
        self.assertEqual(bad[:5], [])
        documents = [c[3] for c in contacts]
        self.assertEqual(len(set(documents)), len(documents))

    def test_the_database_is_whole(self):
        self.assertEqual(self.rows("PRAGMA foreign_key_check"), [])
        self.assertEqual(self.value("PRAGMA integrity_check"), "ok")
        self.assertEqual(self.value("PRAGMA journal_mode"), "wal")

    def test_the_service_serves_the_shop(self):
        service = Service(self.data, demo=False)
        try:
            for login, unit in (("caixa", 1), ("caixa2", 2), ("caixa3", 3)):
                with self.subTest(login=login):
                    listed = service.request("GET", f"/produtos?unidade_id={unit}", token=service.sign_in(login))
                    stock = dict(self.rows(
                        "SELECT produto_id, SUM(quantidade) FROM estoque e JOIN depositos d ON d.id = e.deposito_id "
                        "WHERE d.unidade_id = ? GROUP BY produto_id", unit))
                    self.assertEqual(len(listed), self.value("SELECT COUNT(*) FROM produtos WHERE ativo = 1"))
                    wrong = [p["id"] for p in listed if round(p["estoque_nuvem"] * 1000) != stock.get(p["id"], 0)]
                    self.assertEqual(wrong, [])
        finally:
            service.stop()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
