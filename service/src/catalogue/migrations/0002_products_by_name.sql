-- The product list is read in name order on every sale screen.
CREATE INDEX produtos_nome ON produtos(nome COLLATE NOCASE, id);
