-- Settings as text values: company-wide (unidade_id 0) or for one unit,
-- which then overrides the company-wide value. A key never stored reads as
-- its built-in default.
CREATE TABLE configuracoes (
    chave TEXT NOT NULL,
    unidade_id INTEGER NOT NULL DEFAULT 0,
    valor TEXT NOT NULL,
    atualizado_em TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (chave, unidade_id)
);
