-- Sellers with their commercial terms, sales orders, quotes, and what a
-- sale's items cost when sold (so a month's profit does not move when a cost
-- changes later). Money in cents, quantities in thousandths, percentages in
-- hundredths of a percent (2.5 % is 250).

CREATE TABLE vendedores_novo (
    id INTEGER PRIMARY KEY,
    -- NULL: the seller works in every unit.
    unidade_id INTEGER REFERENCES unidades(id),
    codigo_interno TEXT NOT NULL DEFAULT '',
    nome TEXT NOT NULL,
    tipo_pessoa TEXT NOT NULL DEFAULT 'FISICA' CHECK (tipo_pessoa IN ('FISICA','JURIDICA')),
    documento TEXT NOT NULL DEFAULT '',
    rg_ie TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    celular TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    cep TEXT NOT NULL DEFAULT '',
    logradouro TEXT NOT NULL DEFAULT '',
    numero TEXT NOT NULL DEFAULT '',
    complemento TEXT NOT NULL DEFAULT '',
    bairro TEXT NOT NULL DEFAULT '',
    cidade TEXT NOT NULL DEFAULT '',
    uf TEXT NOT NULL DEFAULT '',
    comissao_pct INTEGER NOT NULL DEFAULT 0 CHECK (comissao_pct BETWEEN 0 AND 10000),
    comissao_max_pct INTEGER NOT NULL DEFAULT 0 CHECK (comissao_max_pct BETWEEN 0 AND 10000),
    desconto_max_pct INTEGER NOT NULL DEFAULT 0 CHECK (desconto_max_pct BETWEEN 0 AND 10000),
    limite_venda_prazo INTEGER NOT NULL DEFAULT 0 CHECK (limite_venda_prazo >= 0),
    meta_mensal INTEGER NOT NULL DEFAULT 0 CHECK (meta_mensal >= 0),
    lista_preco TEXT NOT NULL DEFAULT '',
    permite_venda_prazo INTEGER NOT NULL DEFAULT 1,
    ativo INTEGER NOT NULL DEFAULT 1,
    observacao TEXT NOT NULL DEFAULT '',
    criado_em TEXT NOT NULL DEFAULT '',
    atualizado_em TEXT NOT NULL DEFAULT ''
);
INSERT INTO vendedores_novo (id, unidade_id, nome, documento, email, telefone, comissao_pct, ativo)
SELECT id, unidade_id, nome, documento, email, telefone,
       MIN(10000, MAX(0, CAST(ROUND(comissao_percentual * 100) AS INTEGER))), ativo
FROM vendedores;
DROP TABLE vendedores;
ALTER TABLE vendedores_novo RENAME TO vendedores;
CREATE INDEX vendedores_unidade ON vendedores(unidade_id);

-- A sales order: taken first, finalised into a sale later. FINALIZADO names
-- the sale; reopening cancels that sale and puts the order back to ABERTO.
CREATE TABLE pedidos_venda (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    cliente_id INTEGER REFERENCES contatos(id),
    vendedor_id INTEGER REFERENCES vendedores(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    forma_pagamento TEXT NOT NULL CHECK (forma_pagamento IN ('DINHEIRO','PIX','CARTAO','PRAZO')),
    -- Receivables a PRAZO order is split into when finalised (monthly).
    parcelas INTEGER NOT NULL DEFAULT 1 CHECK (parcelas BETWEEN 1 AND 36),
    subtotal INTEGER NOT NULL CHECK (subtotal >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    total INTEGER NOT NULL CHECK (total >= 0),
    observacao TEXT NOT NULL DEFAULT '',
    observacao_interna TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','FINALIZADO','CANCELADO')),
    venda_id INTEGER REFERENCES vendas(id),
    orcamento_id INTEGER,
    criado_em TEXT NOT NULL,
    atualizado_em TEXT NOT NULL DEFAULT '',
    finalizado_em TEXT NOT NULL DEFAULT ''
);
CREATE INDEX pedidos_venda_unidade ON pedidos_venda(unidade_id, criado_em);
CREATE INDEX pedidos_venda_cliente ON pedidos_venda(cliente_id) WHERE cliente_id IS NOT NULL;

-- One product may stand on several lines at different prices.
CREATE TABLE pedido_venda_itens (
    id INTEGER PRIMARY KEY,
    pedido_id INTEGER NOT NULL REFERENCES pedidos_venda(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL CHECK (quantidade > 0),
    preco INTEGER NOT NULL CHECK (preco >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    total INTEGER NOT NULL CHECK (total >= 0)
);
CREATE INDEX pedido_venda_itens_pedido ON pedido_venda_itens(pedido_id);

-- A quote's id is its number: given as the highest plus one inside the
-- writing transaction, and quotes are never deleted, so numbers have no gaps
-- and no repeats.
CREATE TABLE orcamentos (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    cliente_id INTEGER REFERENCES contatos(id),
    vendedor_id INTEGER REFERENCES vendedores(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    validade_ate TEXT NOT NULL DEFAULT '',
    subtotal INTEGER NOT NULL CHECK (subtotal >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    total INTEGER NOT NULL CHECK (total >= 0),
    observacao TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','CANCELADO','CONVERTIDO')),
    -- One order per quote, whatever races the requests run.
    convertido_pedido_id INTEGER UNIQUE REFERENCES pedidos_venda(id),
    criado_em TEXT NOT NULL,
    cancelado_em TEXT NOT NULL DEFAULT ''
);
CREATE INDEX orcamentos_unidade ON orcamentos(unidade_id, id);

CREATE TABLE orcamento_itens (
    id INTEGER PRIMARY KEY,
    orcamento_id INTEGER NOT NULL REFERENCES orcamentos(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL CHECK (quantidade > 0),
    preco INTEGER NOT NULL CHECK (preco >= 0),
    total INTEGER NOT NULL CHECK (total >= 0)
);
CREATE INDEX orcamento_itens_orcamento ON orcamento_itens(orcamento_id);

-- What each sold item cost then; sales recorded before this column existed
-- take the product's cost of today, the best figure there is.
ALTER TABLE venda_itens ADD COLUMN custo_unitario INTEGER NOT NULL DEFAULT 0;
UPDATE venda_itens SET custo_unitario = COALESCE((SELECT custo FROM produtos p WHERE p.id = venda_itens.produto_id), 0);

-- A sale finalised from an order names it, and a seller's month of sales is
-- read by seller and day.
ALTER TABLE vendas ADD COLUMN pedido_venda_id INTEGER REFERENCES pedidos_venda(id);
CREATE INDEX vendas_vendedor ON vendas(vendedor_id, vendido_em) WHERE vendedor_id IS NOT NULL;
