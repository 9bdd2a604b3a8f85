-- Suppliers' electronic invoices imported as purchases. An access key is
-- imported once; a reversed purchase frees its key, so a corrected import
-- can follow.
CREATE TABLE notas_entrada (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    compra_id INTEGER NOT NULL REFERENCES compras(id),
    chave_acesso TEXT NOT NULL,
    numero TEXT NOT NULL,
    serie TEXT NOT NULL,
    data_emissao TEXT NOT NULL,
    emitente_nome TEXT NOT NULL,
    emitente_cnpj TEXT NOT NULL,
    valor_total INTEGER NOT NULL,
    -- The authorisation protocol, when the file was an authorised nfeProc.
    protocolo TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'IMPORTADA' CHECK (status IN ('IMPORTADA','CANCELADA')),
    usuario_id INTEGER REFERENCES usuarios(id),
    criado_em TEXT NOT NULL
);
CREATE UNIQUE INDEX notas_entrada_chave ON notas_entrada(chave_acesso) WHERE status = 'IMPORTADA';
CREATE INDEX notas_entrada_unidade ON notas_entrada(unidade_id, id);
