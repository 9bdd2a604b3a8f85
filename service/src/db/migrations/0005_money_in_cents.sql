-- Money is kept as integer cents and quantities as integer thousandths, so
-- sums are exact whatever the number of rows: floating point cannot hold
-- 0.10 and adds such values with an error that grows with every row. Each
-- table is rebuilt with integer columns and its rows converted, rounding
-- half away from zero; money goes through tenths of a cent first, so 2.675
-- (held in binary as 2.67499...) becomes 268 cents, as it was written. Unit
-- prices that carried a fraction of a cent are rounded to the cent.
--
-- Stored sales also keep when they reached the service (registrada_em),
-- besides when they were made (vendido_em): a sale made offline arrives late.

CREATE TABLE contatos_novo (
    id INTEGER PRIMARY KEY,
    tipo TEXT NOT NULL CHECK (tipo IN ('CLIENTE','FORNECEDOR')),
    nome TEXT NOT NULL,
    tipo_pessoa TEXT NOT NULL DEFAULT 'F',
    documento TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    cidade TEXT NOT NULL DEFAULT '',
    uf TEXT NOT NULL DEFAULT '',
    endereco TEXT NOT NULL DEFAULT '',
    limite_credito INTEGER NOT NULL DEFAULT 0,
    observacao TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1
);
INSERT INTO contatos_novo
SELECT id, tipo, nome, tipo_pessoa, documento, email, telefone, cidade, uf, endereco,
       CAST(ROUND(ROUND(limite_credito * 1000) / 10.0) AS INTEGER), observacao, ativo
FROM contatos;
DROP TABLE contatos;
ALTER TABLE contatos_novo RENAME TO contatos;
CREATE INDEX contatos_tipo ON contatos(tipo, nome);

CREATE TABLE produtos_novo (
    id INTEGER PRIMARY KEY,
    tipo_cadastro TEXT NOT NULL DEFAULT 'PRODUTO' CHECK (tipo_cadastro IN ('PRODUTO','SERVICO')),
    codigo TEXT NOT NULL DEFAULT '',
    codigo_barras TEXT NOT NULL DEFAULT '',
    nome TEXT NOT NULL,
    marca TEXT NOT NULL DEFAULT '',
    categoria TEXT NOT NULL DEFAULT '',
    unidade TEXT NOT NULL DEFAULT 'UN',
    custo INTEGER NOT NULL DEFAULT 0,
    preco INTEGER NOT NULL DEFAULT 0,
    gtin_ean TEXT NOT NULL DEFAULT '',
    condicao TEXT NOT NULL DEFAULT 'NOVO',
    peso_liquido REAL NOT NULL DEFAULT 0,
    peso_bruto REAL NOT NULL DEFAULT 0,
    largura REAL NOT NULL DEFAULT 0,
    altura REAL NOT NULL DEFAULT 0,
    profundidade REAL NOT NULL DEFAULT 0,
    descricao_curta TEXT NOT NULL DEFAULT '',
    imagem_path TEXT NOT NULL DEFAULT '',
    estoque_minimo INTEGER NOT NULL DEFAULT 0,
    estoque_maximo INTEGER NOT NULL DEFAULT 0,
    localizacao TEXT NOT NULL DEFAULT '',
    fornecedor_principal_id INTEGER REFERENCES contatos(id),
    descricao_fornecedor TEXT NOT NULL DEFAULT '',
    codigo_fornecedor TEXT NOT NULL DEFAULT '',
    origem_fiscal TEXT NOT NULL DEFAULT '',
    ncm TEXT NOT NULL DEFAULT '',
    cest TEXT NOT NULL DEFAULT '',
    ind_escala TEXT NOT NULL DEFAULT '',
    csosn TEXT NOT NULL DEFAULT '',
    cst_icms TEXT NOT NULL DEFAULT '',
    cst_pis TEXT NOT NULL DEFAULT '',
    cst_cofins TEXT NOT NULL DEFAULT '',
    cfop_interno TEXT NOT NULL DEFAULT '',
    cfop_interestadual TEXT NOT NULL DEFAULT '',
    aliquota_icms REAL NOT NULL DEFAULT 0,
    aliquota_pis REAL NOT NULL DEFAULT 0,
    aliquota_cofins REAL NOT NULL DEFAULT 0,
    observacao TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1
);
INSERT INTO produtos_novo
SELECT id, tipo_cadastro, codigo, codigo_barras, nome, marca, categoria, unidade,
       CAST(ROUND(ROUND(custo * 1000) / 10.0) AS INTEGER), CAST(ROUND(ROUND(preco * 1000) / 10.0) AS INTEGER),
       gtin_ean, condicao, peso_liquido, peso_bruto, largura, altura, profundidade, descricao_curta,
       imagem_path, CAST(ROUND(estoque_minimo * 1000) AS INTEGER), CAST(ROUND(estoque_maximo * 1000) AS INTEGER),
       localizacao, fornecedor_principal_id, descricao_fornecedor, codigo_fornecedor, origem_fiscal, ncm, cest,
       ind_escala, csosn, cst_icms, cst_pis, cst_cofins, cfop_interno, cfop_interestadual, aliquota_icms,
       aliquota_pis, aliquota_cofins, observacao, ativo
FROM produtos;
DROP TABLE produtos;
ALTER TABLE produtos_novo RENAME TO produtos;
CREATE INDEX produtos_codigo ON produtos(codigo);
CREATE INDEX produtos_nome ON produtos(nome COLLATE NOCASE, id);

CREATE TABLE produto_precos_anteriores_novo (
    id INTEGER PRIMARY KEY,
    produto_id INTEGER NOT NULL REFERENCES produtos(id) ON DELETE CASCADE,
    preco INTEGER NOT NULL,
    substituido_em TEXT NOT NULL
);
INSERT INTO produto_precos_anteriores_novo
SELECT id, produto_id, CAST(ROUND(ROUND(preco * 1000) / 10.0) AS INTEGER), substituido_em FROM produto_precos_anteriores;
DROP TABLE produto_precos_anteriores;
ALTER TABLE produto_precos_anteriores_novo RENAME TO produto_precos_anteriores;
CREATE INDEX produto_precos_anteriores_produto ON produto_precos_anteriores(produto_id, substituido_em);

-- The trigger went with the old table.
CREATE TRIGGER produtos_preco_anterior AFTER UPDATE OF preco ON produtos
WHEN NEW.preco IS NOT OLD.preco
BEGIN
    INSERT INTO produto_precos_anteriores (produto_id, preco, substituido_em)
    VALUES (OLD.id, OLD.preco, strftime('%Y-%m-%dT%H:%M:%S', 'now'));
END;

CREATE TABLE estoque_novo (
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    quantidade INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (produto_id, deposito_id)
);
INSERT INTO estoque_novo
SELECT produto_id, deposito_id, CAST(ROUND(quantidade * 1000) AS INTEGER) FROM estoque;
DROP TABLE estoque;
ALTER TABLE estoque_novo RENAME TO estoque;
CREATE INDEX estoque_deposito ON estoque(deposito_id);

CREATE TABLE movimentos_estoque_novo (
    id INTEGER PRIMARY KEY,
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    tipo TEXT NOT NULL,
    quantidade INTEGER NOT NULL,
    saldo_apos INTEGER NOT NULL,
    origem TEXT NOT NULL,
    referencia_id INTEGER,
    usuario_id INTEGER REFERENCES usuarios(id),
    observacao TEXT NOT NULL DEFAULT '',
    criado_em TEXT NOT NULL
);
INSERT INTO movimentos_estoque_novo
SELECT id, produto_id, deposito_id, tipo, CAST(ROUND(quantidade * 1000) AS INTEGER),
       CAST(ROUND(saldo_apos * 1000) AS INTEGER), origem, referencia_id, usuario_id, observacao, criado_em
FROM movimentos_estoque;
DROP TABLE movimentos_estoque;
ALTER TABLE movimentos_estoque_novo RENAME TO movimentos_estoque;
CREATE INDEX movimentos_produto ON movimentos_estoque(produto_id, deposito_id);

CREATE TABLE caixa_turnos_novo (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    caixa_terminal_id INTEGER NOT NULL REFERENCES caixas_terminais(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    aberto_em TEXT NOT NULL,
    valor_abertura INTEGER NOT NULL DEFAULT 0,
    fechado_em TEXT,
    fechado_por INTEGER REFERENCES usuarios(id),
    valor_fechamento INTEGER,
    valor_esperado INTEGER,
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','FECHADO'))
);
INSERT INTO caixa_turnos_novo
SELECT id, unidade_id, caixa_terminal_id, usuario_id, aberto_em, CAST(ROUND(ROUND(valor_abertura * 1000) / 10.0) AS INTEGER),
       fechado_em, fechado_por, CAST(ROUND(ROUND(valor_fechamento * 1000) / 10.0) AS INTEGER),
       CAST(ROUND(ROUND(valor_esperado * 1000) / 10.0) AS INTEGER), status
FROM caixa_turnos;
DROP TABLE caixa_turnos;
ALTER TABLE caixa_turnos_novo RENAME TO caixa_turnos;
CREATE UNIQUE INDEX caixa_turnos_aberto ON caixa_turnos(caixa_terminal_id) WHERE status = 'ABERTO';
CREATE INDEX caixa_turnos_unidade ON caixa_turnos(unidade_id, id);
-- A late sale looks for the shift that was open at its terminal when it was made.
CREATE INDEX caixa_turnos_terminal ON caixa_turnos(caixa_terminal_id, aberto_em);

CREATE TABLE caixa_movimentos_novo (
    id INTEGER PRIMARY KEY,
    caixa_id INTEGER NOT NULL REFERENCES caixa_turnos(id),
    tipo TEXT NOT NULL CHECK (tipo IN ('SUPRIMENTO','SANGRIA')),
    descricao TEXT NOT NULL DEFAULT '',
    valor INTEGER NOT NULL CHECK (valor > 0),
    criado_em TEXT NOT NULL,
    usuario_id INTEGER REFERENCES usuarios(id)
);
INSERT INTO caixa_movimentos_novo
SELECT id, caixa_id, tipo, descricao, CAST(ROUND(ROUND(valor * 1000) / 10.0) AS INTEGER), criado_em, usuario_id
FROM caixa_movimentos;
DROP TABLE caixa_movimentos;
ALTER TABLE caixa_movimentos_novo RENAME TO caixa_movimentos;
CREATE INDEX caixa_movimentos_caixa ON caixa_movimentos(caixa_id, id);

CREATE TABLE vendas_novo (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    deposito_id INTEGER REFERENCES depositos(id),
    caixa_terminal_id INTEGER REFERENCES caixas_terminais(id),
    cliente_id INTEGER REFERENCES contatos(id),
    vendedor_id INTEGER REFERENCES vendedores(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    forma_pagamento TEXT NOT NULL CHECK (forma_pagamento IN ('DINHEIRO','PIX','CARTAO','PRAZO')),
    valor_recebido INTEGER NOT NULL DEFAULT 0,
    troco INTEGER NOT NULL DEFAULT 0,
    subtotal INTEGER NOT NULL,
    desconto INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'CONCLUIDA',
    origem TEXT NOT NULL DEFAULT 'PDV',
    observacao TEXT NOT NULL DEFAULT '',
    client_operation_id TEXT UNIQUE,
    vendido_em TEXT NOT NULL,
    caixa_id INTEGER REFERENCES caixa_turnos(id),
    registrada_em TEXT NOT NULL
);
INSERT INTO vendas_novo
SELECT id, unidade_id, deposito_id, caixa_terminal_id, cliente_id, vendedor_id, usuario_id, forma_pagamento,
       CAST(ROUND(ROUND(valor_recebido * 1000) / 10.0) AS INTEGER), CAST(ROUND(ROUND(troco * 1000) / 10.0) AS INTEGER),
       CAST(ROUND(ROUND(subtotal * 1000) / 10.0) AS INTEGER), CAST(ROUND(ROUND(desconto * 1000) / 10.0) AS INTEGER),
       CAST(ROUND(ROUND(total * 1000) / 10.0) AS INTEGER), status, origem, observacao, client_operation_id, vendido_em, caixa_id,
       vendido_em
FROM vendas;
DROP TABLE vendas;
ALTER TABLE vendas_novo RENAME TO vendas;
CREATE INDEX vendas_unidade ON vendas(unidade_id, vendido_em);
CREATE INDEX vendas_caixa ON vendas(caixa_id);

CREATE TABLE venda_itens_novo (
    id INTEGER PRIMARY KEY,
    venda_id INTEGER NOT NULL REFERENCES vendas(id) ON DELETE CASCADE,
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL,
    preco_unitario INTEGER NOT NULL,
    total INTEGER NOT NULL
);
INSERT INTO venda_itens_novo
SELECT id, venda_id, produto_id, CAST(ROUND(quantidade * 1000) AS INTEGER),
       CAST(ROUND(ROUND(preco_unitario * 1000) / 10.0) AS INTEGER), CAST(ROUND(ROUND(total * 1000) / 10.0) AS INTEGER)
FROM venda_itens;
DROP TABLE venda_itens;
ALTER TABLE venda_itens_novo RENAME TO venda_itens;
CREATE INDEX venda_itens_venda ON venda_itens(venda_id);
