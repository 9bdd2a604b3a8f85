-- The company's emitter of electronic invoices: one row, created here so
-- that reading it never has to guess defaults.
CREATE TABLE fiscal_config (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    habilitado INTEGER NOT NULL DEFAULT 0 CHECK (habilitado IN (0, 1)),
    ambiente TEXT NOT NULL DEFAULT 'HOMOLOGACAO' CHECK (ambiente IN ('HOMOLOGACAO', 'PRODUCAO')),
    -- Set once an invoice was authorised in homologation; never by a client.
    producao_disponivel INTEGER NOT NULL DEFAULT 0 CHECK (producao_disponivel IN (0, 1)),
    modelo INTEGER NOT NULL DEFAULT 55 CHECK (modelo IN (55, 65)),
    serie INTEGER NOT NULL DEFAULT 1 CHECK (serie BETWEEN 0 AND 999),
    proximo_numero INTEGER NOT NULL DEFAULT 1 CHECK (proximo_numero BETWEEN 1 AND 999999999),
    inscricao_estadual TEXT NOT NULL DEFAULT '',
    crt INTEGER NOT NULL DEFAULT 1 CHECK (crt BETWEEN 1 AND 4),
    uf TEXT NOT NULL DEFAULT 'PA',
    codigo_municipio TEXT NOT NULL DEFAULT '',
    municipio TEXT NOT NULL DEFAULT '',
    logradouro TEXT NOT NULL DEFAULT '',
    numero TEXT NOT NULL DEFAULT '',
    complemento TEXT NOT NULL DEFAULT '',
    bairro TEXT NOT NULL DEFAULT '',
    cep TEXT NOT NULL DEFAULT '',
    cfop_interno TEXT NOT NULL DEFAULT '5102',
    cfop_interestadual TEXT NOT NULL DEFAULT '6102',
    natureza_operacao TEXT NOT NULL DEFAULT 'VENDA DE MERCADORIA',
    -- NFC-e only: the taxpayer's security code (CSC) and its id, which sign
    -- the QR code. The code is a secret: kept sealed, never answered.
    csc_id TEXT NOT NULL DEFAULT '',
    csc_selado TEXT NOT NULL DEFAULT '',
    atualizado_em TEXT NOT NULL DEFAULT ''
);
INSERT INTO fiscal_config (id) VALUES (1);

-- The company's A1 certificate: the PKCS#12 file as it was sent (Base64),
-- still protected by its own password, which is never stored. What the
-- screens show is read from the certificate once, at installation.
CREATE TABLE fiscal_certificado (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    arquivo_base64 TEXT NOT NULL,
    nome_arquivo TEXT NOT NULL DEFAULT '',
    subject TEXT NOT NULL,
    serial TEXT NOT NULL,
    valido_de TEXT NOT NULL,
    valido_ate TEXT NOT NULL,
    -- The CNPJ the certificate was issued to (ICP-Brasil), empty when absent.
    cnpj TEXT NOT NULL DEFAULT '',
    instalado_em TEXT NOT NULL
);

-- Outgoing invoices, one row per transmission: a rejected try stays listed
-- (its XML can be downloaded) and leaves its number free for the next one.
-- PENDENTE is a transmission whose answer never came: its number is held
-- until a protocol query tells whether the authoriser took it.
CREATE TABLE notas_saida (
    id INTEGER PRIMARY KEY,
    pedido_id INTEGER NOT NULL REFERENCES pedidos_venda(id),
    venda_id INTEGER REFERENCES vendas(id),
    modelo INTEGER NOT NULL,
    serie INTEGER NOT NULL,
    numero INTEGER NOT NULL,
    ambiente TEXT NOT NULL CHECK (ambiente IN ('HOMOLOGACAO', 'PRODUCAO')),
    chave_acesso TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('PENDENTE', 'AUTORIZADA', 'REJEITADA', 'DENEGADA', 'CANCELADA')),
    cstat TEXT NOT NULL DEFAULT '',
    mensagem TEXT NOT NULL DEFAULT '',
    protocolo TEXT NOT NULL DEFAULT '',
    -- The signed NFe as sent; the nfeProc (invoice and protocol) once authorised.
    xml TEXT NOT NULL,
    valor INTEGER NOT NULL CHECK (valor >= 0),
    criado_em TEXT NOT NULL,
    autorizado_em TEXT NOT NULL DEFAULT '',
    cancelado_em TEXT NOT NULL DEFAULT '',
    cancelamento_protocolo TEXT NOT NULL DEFAULT '',
    cancelamento_motivo TEXT NOT NULL DEFAULT '',
    -- The cancellation event with its registration, once registered.
    cancelamento_xml TEXT NOT NULL DEFAULT ''
);
-- One order has at most one invoice that stands or may stand.
CREATE UNIQUE INDEX notas_saida_pedido_vigente ON notas_saida(pedido_id)
    WHERE status IN ('PENDENTE', 'AUTORIZADA');
-- A number is used once per environment, model and series; a rejected try
-- does not use it up.
CREATE UNIQUE INDEX notas_saida_numero_usado ON notas_saida(ambiente, modelo, serie, numero)
    WHERE status IN ('PENDENTE', 'AUTORIZADA', 'DENEGADA', 'CANCELADA');
CREATE INDEX notas_saida_criado ON notas_saida(criado_em);
