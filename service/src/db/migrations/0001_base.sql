-- The first schema: company, units, users and sessions, contacts, products, stock, sales.
CREATE TABLE empresa (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    nome_fantasia TEXT NOT NULL DEFAULT '',
    razao_social TEXT NOT NULL DEFAULT '',
    documento TEXT NOT NULL DEFAULT '',
    inscricao_estadual TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    endereco TEXT NOT NULL DEFAULT '',
    cidade TEXT NOT NULL DEFAULT '',
    uf TEXT NOT NULL DEFAULT '',
    cep TEXT NOT NULL DEFAULT ''
);

CREATE TABLE unidades (
    id INTEGER PRIMARY KEY,
    nome TEXT NOT NULL,
    documento TEXT NOT NULL DEFAULT '',
    endereco TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE depositos (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    nome TEXT NOT NULL,
    ativo INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX depositos_unidade ON depositos(unidade_id);

CREATE TABLE caixas_terminais (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    nome TEXT NOT NULL,
    ativo INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX caixas_terminais_unidade ON caixas_terminais(unidade_id);

CREATE TABLE usuarios (
    id INTEGER PRIMARY KEY,
    nome TEXT NOT NULL,
    usuario TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL DEFAULT '',
    senha_hash TEXT NOT NULL,
    perfil TEXT NOT NULL CHECK (perfil IN ('ADMIN','GERENTE','CAIXA','VENDEDOR','ESTOQUISTA','FINANCEIRO')),
    unidade_id INTEGER REFERENCES unidades(id),
    acesso_todas_unidades INTEGER NOT NULL DEFAULT 0,
    hora_inicio TEXT NOT NULL DEFAULT '',
    hora_fim TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1
);

-- A user's own settings; keys without a row follow the profile's defaults.
CREATE TABLE usuario_permissoes (
    usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
    permissao TEXT NOT NULL,
    permitido INTEGER NOT NULL,
    PRIMARY KEY (usuario_id, permissao)
);

-- Access tokens are kept only as their SHA-256.
CREATE TABLE sessoes (
    token_hash TEXT PRIMARY KEY,
    usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
    criado_em INTEGER NOT NULL,
    expira_em INTEGER NOT NULL
);
CREATE INDEX sessoes_usuario ON sessoes(usuario_id);

-- One pending password-reset code per user, kept only as a hash.
CREATE TABLE codigos_redefinicao (
    usuario_id INTEGER PRIMARY KEY REFERENCES usuarios(id) ON DELETE CASCADE,
    codigo_hash TEXT NOT NULL,
    expira_em INTEGER NOT NULL,
    tentativas INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE contatos (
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
    limite_credito REAL NOT NULL DEFAULT 0,
    observacao TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX contatos_tipo ON contatos(tipo, nome);

CREATE TABLE vendedores (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER REFERENCES unidades(id),
    nome TEXT NOT NULL,
    documento TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    telefone TEXT NOT NULL DEFAULT '',
    comissao_percentual REAL NOT NULL DEFAULT 0,
    ativo INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE produtos (
    id INTEGER PRIMARY KEY,
    tipo_cadastro TEXT NOT NULL DEFAULT 'PRODUTO' CHECK (tipo_cadastro IN ('PRODUTO','SERVICO')),
    codigo TEXT NOT NULL DEFAULT '',
    codigo_barras TEXT NOT NULL DEFAULT '',
    nome TEXT NOT NULL,
    marca TEXT NOT NULL DEFAULT '',
    categoria TEXT NOT NULL DEFAULT '',
    unidade TEXT NOT NULL DEFAULT 'UN',
    custo REAL NOT NULL DEFAULT 0,
    preco REAL NOT NULL DEFAULT 0,
    gtin_ean TEXT NOT NULL DEFAULT '',
    condicao TEXT NOT NULL DEFAULT 'NOVO',
    peso_liquido REAL NOT NULL DEFAULT 0,
    peso_bruto REAL NOT NULL DEFAULT 0,
    largura REAL NOT NULL DEFAULT 0,
    altura REAL NOT NULL DEFAULT 0,
    profundidade REAL NOT NULL DEFAULT 0,
    descricao_curta TEXT NOT NULL DEFAULT '',
    imagem_path TEXT NOT NULL DEFAULT '',
    estoque_minimo REAL NOT NULL DEFAULT 0,
    estoque_maximo REAL NOT NULL DEFAULT 0,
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
CREATE INDEX produtos_codigo ON produtos(codigo);

-- Balance of a product in a deposit; movements explain every change.
CREATE TABLE estoque (
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    quantidade REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (produto_id, deposito_id)
);
CREATE INDEX estoque_deposito ON estoque(deposito_id);

CREATE TABLE movimentos_estoque (
    id INTEGER PRIMARY KEY,
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    deposito_id INTEGER NOT NULL REFERENCES depositos(id),
    tipo TEXT NOT NULL,
    quantidade REAL NOT NULL,
    saldo_apos REAL NOT NULL,
    origem TEXT NOT NULL,
    referencia_id INTEGER,
    usuario_id INTEGER REFERENCES usuarios(id),
    observacao TEXT NOT NULL DEFAULT '',
    criado_em TEXT NOT NULL
);
CREATE INDEX movimentos_produto ON movimentos_estoque(produto_id, deposito_id);

CREATE TABLE vendas (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    deposito_id INTEGER REFERENCES depositos(id),
    caixa_terminal_id INTEGER REFERENCES caixas_terminais(id),
    cliente_id INTEGER REFERENCES contatos(id),
    vendedor_id INTEGER REFERENCES vendedores(id),
    usuario_id INTEGER REFERENCES usuarios(id),
    forma_pagamento TEXT NOT NULL CHECK (forma_pagamento IN ('DINHEIRO','PIX','CARTAO','PRAZO')),
    valor_recebido REAL NOT NULL DEFAULT 0,
    troco REAL NOT NULL DEFAULT 0,
    subtotal REAL NOT NULL,
    desconto REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL,
    status TEXT NOT NULL DEFAULT 'CONCLUIDA',
    origem TEXT NOT NULL DEFAULT 'PDV',
    observacao TEXT NOT NULL DEFAULT '',
    client_operation_id TEXT UNIQUE,
    vendido_em TEXT NOT NULL
);
CREATE INDEX vendas_unidade ON vendas(unidade_id, vendido_em);

CREATE TABLE venda_itens (
    id INTEGER PRIMARY KEY,
    venda_id INTEGER NOT NULL REFERENCES vendas(id) ON DELETE CASCADE,
    produto_id INTEGER NOT NULL REFERENCES produtos(id),
    quantidade REAL NOT NULL,
    preco_unitario REAL NOT NULL,
    total REAL NOT NULL
);
CREATE INDEX venda_itens_venda ON venda_itens(venda_id);
