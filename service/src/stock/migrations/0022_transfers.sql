-- Transfers between deposits: of two units, or two deposits of one unit. A
-- transfer is booked whole at once (no goods in transit): its row, one item
-- per product, and for each item an exit from the origin deposit and an
-- entry into the destination, both movements naming the transfer.
-- Quantities in thousandths.
CREATE TABLE transferencias (
    id INTEGER PRIMARY KEY,
    origem_unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    origem_deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    destino_unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    destino_deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    observacao TEXT NOT NULL DEFAULT '',
    criado_em TEXT NOT NULL,
    CHECK (origem_deposito_id <> destino_deposito_id)
);
-- A unit's list holds the transfers that leave it and those that reach it,
-- newest first: one index for each side.
CREATE INDEX transferencias_origem ON transferencias(origem_unidade_id, id);
CREATE INDEX transferencias_destino ON transferencias(destino_unidade_id, id);

CREATE TABLE transferencia_itens (
    id INTEGER PRIMARY KEY,
    transferencia_id INTEGER NOT NULL REFERENCES transferencias(id),
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade INTEGER NOT NULL CHECK (quantidade > 0),
    UNIQUE (transferencia_id, produto_id)
);
