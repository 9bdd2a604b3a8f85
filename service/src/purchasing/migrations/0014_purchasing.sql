-- Purchase orders, and purchases: what came into a deposit from a supplier,
-- booked by a goods entry, by receiving an order or by importing the
-- supplier's invoice. Money in cents, quantities in thousandths.
CREATE TABLE compras (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    fornecedor_id INTEGER REFERENCES contatos(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    documento TEXT NOT NULL DEFAULT '',
    forma_pagamento TEXT NOT NULL DEFAULT '',
    vencimento TEXT NOT NULL DEFAULT '',
    subtotal INTEGER NOT NULL CHECK (subtotal >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    -- Freight, insurance and taxes charged on top (an invoice's total may
    -- carry them): total = subtotal - desconto + acrescimos.
    acrescimos INTEGER NOT NULL DEFAULT 0 CHECK (acrescimos >= 0),
    total INTEGER NOT NULL CHECK (total >= 0),
    observacao TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'CONCLUIDA' CHECK (status IN ('CONCLUIDA','CANCELADA')),
    -- ENTRADA (goods entry), PEDIDO (a received order) or NFE (an imported invoice).
    origem TEXT NOT NULL CHECK (origem IN ('ENTRADA','PEDIDO','NFE')),
    comprado_em TEXT NOT NULL,
    cancelado_em TEXT NOT NULL DEFAULT '',
    cancelado_por INTEGER REFERENCES usuarios(id)
);
CREATE INDEX compras_unidade ON compras(unidade_id, id);
CREATE INDEX compras_fornecedor ON compras(fornecedor_id) WHERE fornecedor_id IS NOT NULL;

CREATE TABLE compra_itens (
    id INTEGER PRIMARY KEY,
    compra_id INTEGER NOT NULL REFERENCES compras(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL CHECK (quantidade > 0),
    custo_unitario INTEGER NOT NULL CHECK (custo_unitario >= 0),
    total INTEGER NOT NULL CHECK (total >= 0)
);
CREATE INDEX compra_itens_compra ON compra_itens(compra_id);

CREATE TABLE pedidos_compra (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    fornecedor_id INTEGER REFERENCES contatos(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    previsao_entrega TEXT NOT NULL DEFAULT '',
    prazo_pagamento_dias INTEGER NOT NULL DEFAULT 0 CHECK (prazo_pagamento_dias >= 0),
    forma_pagamento TEXT NOT NULL DEFAULT '',
    subtotal INTEGER NOT NULL CHECK (subtotal >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    total INTEGER NOT NULL CHECK (total >= 0),
    observacao TEXT NOT NULL DEFAULT '',
    -- ABERTO until received; RECEBIDO names the purchase that received it.
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','RECEBIDO')),
    compra_id INTEGER REFERENCES compras(id),
    criado_em TEXT NOT NULL,
    recebido_em TEXT NOT NULL DEFAULT ''
);
CREATE INDEX pedidos_compra_unidade ON pedidos_compra(unidade_id, id);

CREATE TABLE pedido_compra_itens (
    id INTEGER PRIMARY KEY,
    pedido_id INTEGER NOT NULL REFERENCES pedidos_compra(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL CHECK (quantidade > 0),
    preco INTEGER NOT NULL CHECK (preco >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    total INTEGER NOT NULL CHECK (total >= 0)
);
CREATE INDEX pedido_compra_itens_pedido ON pedido_compra_itens(pedido_id);
