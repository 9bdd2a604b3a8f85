#!/usr/bin/env python3
# Grows the demo company's catalogue, for the benchmarks, to a number of active
# products with realistic names, codes and barcodes, and gives every stocked
# product ample stock in deposits 1 and 2. Prints the active count, the
# highest id, the service ids and how many products are short of stock.
# Usage: seed_catalogue.py DATABASE ACTIVE_PRODUCTS
import random, sqlite3, sys

path, target = sys.argv[1], int(sys.argv[2])
random.seed(20240501)
db = sqlite3.connect(path)
db.execute("PRAGMA foreign_keys=ON")
cur = db.cursor()

bases = [
    ("Arroz branco", "Mercearia", "UN", ["1 kg", "2 kg", "5 kg"]),
    ("Arroz integral", "Mercearia", "UN", ["1 kg", "2 kg"]),
    ("Feijão preto", "Mercearia", "UN", ["500 g", "1 kg"]),
    ("Feijão carioca", "Mercearia", "UN", ["500 g", "1 kg", "2 kg"]),
    ("Macarrão parafuso", "Mercearia", "UN", ["500 g", "1 kg"]),
    ("Macarrão penne", "Mercearia", "UN", ["500 g"]),
    ("Molho de tomate", "Mercearia", "UN", ["300 g", "340 g", "520 g"]),
    ("Extrato de tomate", "Mercearia", "UN", ["140 g", "350 g"]),
    ("Azeite extravirgem", "Mercearia", "UN", ["250 ml", "500 ml"]),
    ("Vinagre de maçã", "Mercearia", "UN", ["500 ml", "750 ml"]),
    ("Farofa pronta", "Mercearia", "UN", ["250 g", "500 g"]),
    ("Fubá mimoso", "Mercearia", "UN", ["500 g", "1 kg"]),
    ("Aveia em flocos", "Mercearia", "UN", ["200 g", "500 g"]),
    ("Achocolatado em pó", "Mercearia", "UN", ["400 g", "800 g"]),
    ("Biscoito recheado", "Padaria", "UN", ["100 g", "140 g"]),
    ("Biscoito maisena", "Padaria", "UN", ["200 g", "400 g"]),
    ("Torrada integral", "Padaria", "UN", ["142 g", "160 g"]),
    ("Bisnaguinha", "Padaria", "UN", ["300 g"]),
    ("Leite desnatado", "Laticínios", "UN", ["1 L"]),
    ("Leite condensado", "Laticínios", "UN", ["395 g"]),
    ("Creme de leite", "Laticínios", "UN", ["200 g", "300 g"]),
    ("Queijo prato fatiado", "Laticínios", "UN", ["150 g", "200 g"]),
    ("Iogurte de morango", "Laticínios", "UN", ["170 g", "900 g"]),
    ("Bebida láctea", "Laticínios", "UN", ["1 L"]),
    ("Refrigerante guaraná", "Bebidas", "UN", ["350 ml", "600 ml", "2 L"]),
    ("Suco de uva integral", "Bebidas", "UN", ["1 L", "1,5 L"]),
    ("Água com gás", "Bebidas", "UN", ["500 ml", "1,5 L"]),
    ("Chá mate", "Bebidas", "UN", ["450 ml", "1,5 L"]),
    ("Energético", "Bebidas", "UN", ["250 ml", "473 ml"]),
    ("Cerveja long neck", "Bebidas", "UN", ["330 ml", "355 ml"]),
    ("Sabão líquido", "Limpeza", "UN", ["1 L", "3 L", "5 L"]),
    ("Amaciante", "Limpeza", "UN", ["500 ml", "2 L"]),
    ("Limpador multiuso", "Limpeza", "UN", ["500 ml"]),
    ("Lustra-móveis", "Limpeza", "UN", ["200 ml"]),
    ("Álcool 70%", "Limpeza", "UN", ["500 ml", "1 L"]),
    ("Pano de chão", "Limpeza", "UN", ["un"]),
    ("Condicionador", "Higiene", "UN", ["200 ml", "350 ml"]),
    ("Sabonete líquido", "Higiene", "UN", ["250 ml"]),
    ("Fio dental", "Higiene", "UN", ["25 m", "50 m"]),
    ("Absorvente", "Higiene", "UN", ["8 un", "16 un"]),
    ("Fralda infantil", "Higiene", "PCT", ["P", "M", "G", "XG"]),
    ("Laranja pera", "Hortifrúti", "KG", ["granel"]),
    ("Mamão formosa", "Hortifrúti", "KG", ["granel"]),
    ("Cenoura", "Hortifrúti", "KG", ["granel"]),
    ("Abobrinha", "Hortifrúti", "KG", ["granel"]),
    ("Peito de frango", "Açougue", "KG", ["congelado", "resfriado"]),
    ("Coxa e sobrecoxa", "Açougue", "KG", ["congelado"]),
    ("Contrafilé", "Açougue", "KG", ["peça", "bife"]),
    ("Costela bovina", "Açougue", "KG", ["ripa"]),
    ("Salsicha", "Frios", "KG", ["granel", "500 g"]),
    ("Salame italiano", "Frios", "UN", ["100 g"]),
    ("Peito de peru", "Frios", "KG", ["fatiado"]),
    ("Lâmpada LED", "Utilidades", "UN", ["9 W", "12 W", "15 W"]),
    ("Papel alumínio", "Utilidades", "UN", ["30 cm x 4 m", "45 cm x 7,5 m"]),
    ("Filme PVC", "Utilidades", "UN", ["28 cm x 15 m"]),
    ("Copo descartável", "Utilidades", "PCT", ["180 ml", "200 ml"]),
    ("Ração para cães", "Pet", "UN", ["1 kg", "3 kg", "10 kg"]),
    ("Areia higiênica", "Pet", "UN", ["4 kg"]),
]
brands = ["Bom Preço", "Tio João", "Camil", "Kicaldo", "Dona Benta", "Renata", "Piracanjuba",
          "Italac", "Nestlé", "Vigor", "Sadia", "Perdigão", "Seara", "Aurora", "Ypê", "Limpol",
          "Omo", "Comfort", "Colgate", "Dove", "Nivea", "Pampers", "Qualitá", "Nordeste",
          "Serra Azul", "Vale Verde", "São Lourenço", "Econômico", "Primor", "Santa Amália"]
lines = ["", " tradicional", " light", " zero", " orgânico", " premium", " econômico", " integral"]
ncm = {"Mercearia": "1006.30.21", "Padaria": "1905.31.00", "Laticínios": "0401.10.10",
       "Bebidas": "2202.10.00", "Limpeza": "3402.20.00", "Higiene": "3305.10.00",
       "Hortifrúti": "0709.99.90", "Açougue": "0207.14.00", "Frios": "1601.00.00",
       "Utilidades": "8539.50.00", "Pet": "2309.10.00"}

def ean13(n):
    digits = "789" + f"{n:09d}"
    s = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(digits))
    return digits + str((10 - s % 10) % 10)

active = cur.execute("SELECT COUNT(*) FROM produtos WHERE ativo = 1").fetchone()[0]
next_id = cur.execute("SELECT COALESCE(MAX(id), 0) FROM produtos").fetchone()[0] + 1
seen = {r[0] for r in cur.execute("SELECT nome FROM produtos")}
rows = []
while active + len(rows) < target:
    nome_base, categoria, unidade, sizes = random.choice(bases)
    marca = random.choice(brands)
    nome = f"{nome_base}{random.choice(lines)} {marca} {random.choice(sizes)}"
    if nome in seen:
        nome = f"{nome} ({random.randint(2, 99)} un)"
        if nome in seen:
            continue
    seen.add(nome)
    pid = next_id + len(rows)
    preco = round(random.uniform(1.49, 189.90), 2)
    custo = round(preco * random.uniform(0.5, 0.8), 2)
    # The service keeps money in cents and quantities in thousandths.
    rows.append((pid, f"P{pid:05d}", ean13(pid), nome, marca, categoria, unidade, round(custo * 100),
                 round(preco * 100), ean13(pid), random.choice([5, 10, 20]) * 1000,
                 random.choice([100, 200, 500]) * 1000,
                 f"Corredor {random.randint(1, 12)}, prateleira {random.choice('ABCDE')}",
                 ncm[categoria], "0", "102", "5102", "6102"))
cur.executemany(
    "INSERT INTO produtos (id, codigo, codigo_barras, nome, marca, categoria, unidade, custo, preco, "
    "gtin_ean, estoque_minimo, estoque_maximo, localizacao, ncm, origem_fiscal, csosn, cfop_interno, "
    "cfop_interestadual) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)

# Ample stock in deposits 1 and 2 for every stocked product, each change
# explained by a movement.
ample = 10**12  # a thousand million units, in thousandths
cur.execute(
    "INSERT INTO movimentos_estoque (produto_id, deposito_id, tipo, quantidade, saldo_apos, origem, criado_em) "
    "SELECT p.id, d.id, 'ENTRADA', ? - COALESCE(e.quantidade, 0), ?, 'ESTOQUE_INICIAL', "
    "strftime('%Y-%m-%dT%H:%M:%S', 'now') "
    "FROM produtos p JOIN depositos d ON d.id IN (1, 2) "
    "LEFT JOIN estoque e ON e.produto_id = p.id AND e.deposito_id = d.id "
    "WHERE p.tipo_cadastro = 'PRODUTO' AND COALESCE(e.quantidade, 0) <> ?", (ample, ample, ample))
cur.execute(
    "INSERT INTO estoque (produto_id, deposito_id, quantidade) "
    "SELECT p.id, d.id, ? FROM produtos p JOIN depositos d ON d.id IN (1, 2) "
    "WHERE p.tipo_cadastro = 'PRODUTO' "
    "ON CONFLICT(produto_id, deposito_id) DO UPDATE SET quantidade = excluded.quantidade", (ample,))
db.commit()
active = cur.execute("SELECT COUNT(*) FROM produtos WHERE ativo = 1").fetchone()[0]
max_id = cur.execute("SELECT MAX(id) FROM produtos").fetchone()[0]
services = [r[0] for r in cur.execute("SELECT id FROM produtos WHERE tipo_cadastro = 'SERVICO' ORDER BY id")]
low = cur.execute("SELECT COUNT(*) FROM produtos p WHERE p.tipo_cadastro = 'PRODUTO' AND p.ativo = 1 AND "
                  "(SELECT MIN(quantidade) FROM estoque e WHERE e.produto_id = p.id AND e.deposito_id IN (1, 2)) < ?",
                  (ample,)).fetchone()[0]
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
print(active, max_id, ",".join(map(str, services)) or "-", low)
