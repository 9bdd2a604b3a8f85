-- The accounts list and summary of a unit read only its index: the list
-- chooses its page by status and due date, the summary adds the open
-- principal of the open accounts, and the paid amount is found per account
-- in the settlements' index. With 25,000 accounts a unit, reading each row
-- from the table instead took about three times as long.
CREATE INDEX contas_resumo ON contas_financeiras(unidade_id, tipo, status, vencimento, valor, valor_baixado);
CREATE INDEX baixas_conta_pago ON baixas_financeiras(conta_id, valor_pago);
