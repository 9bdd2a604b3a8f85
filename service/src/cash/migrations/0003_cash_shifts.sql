-- Cash register shifts. A sale made at a terminal while its shift is open
-- points to that shift, so the shift's figures come from the sales themselves
-- and a cancelled sale drops out of them.
CREATE TABLE caixa_turnos (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    caixa_terminal_id INTEGER NOT NULL REFERENCES caixas_terminais(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    aberto_em TEXT NOT NULL,
    valor_abertura REAL NOT NULL DEFAULT 0,
    fechado_em TEXT,
    fechado_por INTEGER REFERENCES usuarios(id),
    valor_fechamento REAL,
    valor_esperado REAL,
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','FECHADO'))
);
-- At most one open shift per terminal, whatever races the requests run.
CREATE UNIQUE INDEX caixa_turnos_aberto ON caixa_turnos(caixa_terminal_id) WHERE status = 'ABERTO';
CREATE INDEX caixa_turnos_unidade ON caixa_turnos(unidade_id, id);

CREATE TABLE caixa_movimentos (
    id INTEGER PRIMARY KEY,
    caixa_id INTEGER NOT NULL REFERENCES caixa_turnos(id),
    tipo TEXT NOT NULL CHECK (tipo IN ('SUPRIMENTO','SANGRIA')),
    descricao TEXT NOT NULL DEFAULT '',
    valor REAL NOT NULL CHECK (valor > 0),
    criado_em TEXT NOT NULL,
    usuario_id INTEGER REFERENCES usuarios(id)
);
CREATE INDEX caixa_movimentos_caixa ON caixa_movimentos(caixa_id, id);

ALTER TABLE vendas ADD COLUMN caixa_id INTEGER REFERENCES caixa_turnos(id);
CREATE INDEX vendas_caixa ON vendas(caixa_id);
