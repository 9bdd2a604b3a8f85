-- A settlement is never deleted: undoing one marks it reversed (when, by
-- whom and why) and gives its principal back to the account in the same
-- transaction. Only the settlements not reversed count towards what an
-- account has received or paid; the view baixas_vigentes is that one rule,
-- read by every sum of settlements.
ALTER TABLE baixas_financeiras ADD COLUMN estornada_em TEXT NOT NULL DEFAULT '';
ALTER TABLE baixas_financeiras ADD COLUMN estornada_por INTEGER REFERENCES usuarios(id);
ALTER TABLE baixas_financeiras ADD COLUMN motivo_estorno TEXT NOT NULL DEFAULT '';

CREATE VIEW baixas_vigentes AS
    SELECT id, conta_id, principal, juros, desconto, valor_pago, observacao, usuario_id, pago_em
    FROM baixas_financeiras WHERE estornada_em = '';

-- The sums per account read only the standing settlements' index, as they
-- read the whole table's before; the cash flow finds reversals by their day.
DROP INDEX baixas_conta_pago;
CREATE INDEX baixas_conta_pago ON baixas_financeiras(conta_id, valor_pago) WHERE estornada_em = '';
CREATE INDEX baixas_estornada_em ON baixas_financeiras(estornada_em) WHERE estornada_em <> '';
