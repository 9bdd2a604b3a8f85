-- Bills (DESPESA) and receivables (RECEITA) of a unit, what was paid against
-- them, and the templates recurring entries are generated from.
--
-- Money is in integer cents. Rates are integers too, so they are held as
-- typed: interest per day in thousandths of a percent (0.033 %/day is 33),
-- the late fine in hundredths of a percent (2 % is 200).
--
-- An account's open principal is valor minus valor_baixado; valor_baixado is
-- the sum of its settlements' principal and is kept in the same transaction
-- that writes a settlement.
CREATE TABLE recorrencias_financeiras (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    tipo TEXT NOT NULL CHECK (tipo IN ('RECEITA','DESPESA')),
    descricao TEXT NOT NULL,
    categoria TEXT NOT NULL DEFAULT '',
    valor INTEGER NOT NULL CHECK (valor > 0),
    cliente_id INTEGER REFERENCES contatos(id),
    fornecedor_id INTEGER REFERENCES contatos(id),
    forma_pagamento TEXT NOT NULL DEFAULT '',
    tipo_cobranca TEXT NOT NULL DEFAULT '',
    -- Monthly, due on this day of the month (the month's last day when it is shorter).
    dia_vencimento INTEGER NOT NULL CHECK (dia_vencimento BETWEEN 1 AND 31),
    -- The first month with an entry (YYYY-MM) and, if it ends, the last one.
    inicio TEXT NOT NULL,
    fim TEXT NOT NULL DEFAULT '',
    ativo INTEGER NOT NULL DEFAULT 1,
    criado_em TEXT NOT NULL
);
CREATE INDEX recorrencias_unidade ON recorrencias_financeiras(unidade_id, ativo);

CREATE TABLE contas_financeiras (
    id INTEGER PRIMARY KEY,
    unidade_id INTEGER NOT NULL REFERENCES unidades(id),
    tipo TEXT NOT NULL CHECK (tipo IN ('RECEITA','DESPESA')),
    status TEXT NOT NULL DEFAULT 'ABERTO' CHECK (status IN ('ABERTO','PARCIAL','PAGO','CANCELADO')),
    descricao TEXT NOT NULL,
    categoria TEXT NOT NULL DEFAULT '',
    valor INTEGER NOT NULL CHECK (valor > 0),
    valor_baixado INTEGER NOT NULL DEFAULT 0 CHECK (valor_baixado >= 0 AND valor_baixado <= valor),
    emissao TEXT NOT NULL DEFAULT '',
    competencia TEXT NOT NULL DEFAULT '',
    vencimento TEXT NOT NULL DEFAULT '',
    numero_documento TEXT NOT NULL DEFAULT '',
    forma_pagamento TEXT NOT NULL DEFAULT '',
    tipo_cobranca TEXT NOT NULL DEFAULT '',
    taxa_juros_dia INTEGER NOT NULL DEFAULT 0 CHECK (taxa_juros_dia >= 0),
    multa_percentual INTEGER NOT NULL DEFAULT 0 CHECK (multa_percentual >= 0),
    cliente_id INTEGER REFERENCES contatos(id),
    fornecedor_id INTEGER REFERENCES contatos(id),
    observacao TEXT NOT NULL DEFAULT '',
    -- "2/3" for the second of three instalments; the instalments of one split
    -- share grupo_parcelas, the id of the first.
    parcela TEXT NOT NULL DEFAULT '',
    grupo_parcelas INTEGER,
    -- A generated recurring entry names its template and its month (YYYY-MM),
    -- once: generating again never makes a second one.
    recorrencia_id INTEGER REFERENCES recorrencias_financeiras(id),
    recorrencia_mes TEXT,
    -- Where the account came from: MANUAL, or the sale, order or purchase
    -- (origem_id) that made it.
    origem TEXT NOT NULL DEFAULT 'MANUAL',
    origem_id INTEGER,
    -- Day of the settlement that closed it (YYYY-MM-DD), empty while open.
    data_pagamento TEXT NOT NULL DEFAULT '',
    usuario_id INTEGER REFERENCES usuarios(id),
    criado_em TEXT NOT NULL,
    atualizado_em TEXT NOT NULL DEFAULT '',
    cancelado_em TEXT NOT NULL DEFAULT '',
    UNIQUE (recorrencia_id, recorrencia_mes)
);
CREATE INDEX contas_unidade_tipo ON contas_financeiras(unidade_id, tipo, vencimento);
CREATE INDEX contas_cliente ON contas_financeiras(cliente_id) WHERE cliente_id IS NOT NULL;
CREATE INDEX contas_fornecedor ON contas_financeiras(fornecedor_id) WHERE fornecedor_id IS NOT NULL;
CREATE INDEX contas_origem ON contas_financeiras(origem, origem_id) WHERE origem_id IS NOT NULL;

-- One payment against an account. valor_pago = principal + juros - desconto.
CREATE TABLE baixas_financeiras (
    id INTEGER PRIMARY KEY,
    conta_id INTEGER NOT NULL REFERENCES contas_financeiras(id),
    principal INTEGER NOT NULL CHECK (principal > 0),
    juros INTEGER NOT NULL DEFAULT 0 CHECK (juros >= 0),
    desconto INTEGER NOT NULL DEFAULT 0 CHECK (desconto >= 0),
    valor_pago INTEGER NOT NULL CHECK (valor_pago >= 0),
    observacao TEXT NOT NULL DEFAULT '',
    usuario_id INTEGER REFERENCES usuarios(id),
    -- When it was registered (stored UTC time, YYYY-MM-DDTHH:MM:SS); the cash
    -- flow counts it on that day.
    pago_em TEXT NOT NULL
);
CREATE INDEX baixas_conta ON baixas_financeiras(conta_id);
CREATE INDEX baixas_pago_em ON baixas_financeiras(pago_em);
