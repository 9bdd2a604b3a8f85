-- The whole contact record: two telephones and a mobile, the address in its
-- parts (the NF-e asks for them apart), the municipality's IBGE code, the
-- commercial terms and the linked seller. The person kind is spelt out
-- (FISICA, JURIDICA) as the forms send it; the old one-letter values and the
-- one-line address are carried over.
--
-- documento_digitos holds the document's digits only, so "123.456.789-09" and
-- "12345678909" are found to be the same person; the service refuses a
-- repeated one in the same list.
CREATE TABLE contatos_novo (
    id INTEGER PRIMARY KEY,
    tipo TEXT NOT NULL CHECK (tipo IN ('CLIENTE','FORNECEDOR')),
    nome TEXT NOT NULL,
    tipo_pessoa TEXT NOT NULL DEFAULT 'FISICA' CHECK (tipo_pessoa IN ('FISICA','JURIDICA')),
    documento TEXT NOT NULL DEFAULT '',
    documento_digitos TEXT NOT NULL DEFAULT '',
    rg_ie TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    telefone2 TEXT NOT NULL DEFAULT '',
    celular TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    cep TEXT NOT NULL DEFAULT '',
    logradouro TEXT NOT NULL DEFAULT '',
    numero TEXT NOT NULL DEFAULT '',
    complemento TEXT NOT NULL DEFAULT '',
    bairro TEXT NOT NULL DEFAULT '',
    cidade TEXT NOT NULL DEFAULT '',
    uf TEXT NOT NULL DEFAULT '',
    codigo_municipio TEXT NOT NULL DEFAULT '',
    limite_credito INTEGER NOT NULL DEFAULT 0,
    credito_ilimitado INTEGER NOT NULL DEFAULT 0,
    condicao_pagamento TEXT NOT NULL DEFAULT '',
    categoria_financeira TEXT NOT NULL DEFAULT '',
    vendedor_id INTEGER REFERENCES vendedores(id),
    observacao TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1,
    criado_em TEXT NOT NULL DEFAULT '',
    atualizado_em TEXT NOT NULL DEFAULT ''
);
INSERT INTO contatos_novo (id, tipo, nome, tipo_pessoa, documento, documento_digitos, telefone, email,
                           logradouro, cidade, uf, limite_credito, observacao, ativo)
SELECT id, tipo, nome,
       CASE WHEN tipo_pessoa IN ('J', 'JURIDICA') THEN 'JURIDICA' ELSE 'FISICA' END,
       documento,
       REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(documento, '.', ''), '-', ''), '/', ''), ' ', ''), ',', ''),
       telefone, email, endereco, cidade, uf, limite_credito, observacao, ativo
FROM contatos;
DROP TABLE contatos;
ALTER TABLE contatos_novo RENAME TO contatos;
CREATE INDEX contatos_tipo ON contatos(tipo, nome);
CREATE INDEX contatos_documento ON contatos(tipo, documento_digitos);
