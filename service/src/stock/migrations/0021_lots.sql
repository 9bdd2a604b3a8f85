-- Lots: which part of a deposit's stock came in one batch and when it
-- expires. A lot notes where stock is; it books no movement, so balances
-- stay the sum of their movements. The expiry day is the shop's calendar
-- day (YYYY-MM-DD), NULL for goods that do not expire; quantities are in
-- thousandths like every other stock figure.
CREATE TABLE lotes (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    codigo_lote TEXT NOT NULL,
    validade TEXT,
    quantidade INTEGER NOT NULL DEFAULT 0,
    observacao TEXT NOT NULL DEFAULT '',
    usuario_id INTEGER REFERENCES usuarios(id),
    criado_em TEXT NOT NULL
);
-- The lots screen reads a unit's lots, soonest expiry first.
CREATE INDEX lotes_unidade_validade ON lotes(unidade_id, validade);
CREATE INDEX lotes_produto ON lotes(produto_id);
CREATE INDEX lotes_deposito ON lotes(deposito_id);
