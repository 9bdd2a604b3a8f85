-- Who did what, when, in which unit and to which record. Every write adds
-- its line in the same transaction as the change, so the log never tells of
-- a change that was rolled back nor misses one that was kept.
CREATE TABLE registro_atividades (
    id INTEGER PRIMARY KEY,
    criado_em TEXT NOT NULL,
    usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
    unidade_id INTEGER REFERENCES unidades(id),
    modulo TEXT NOT NULL,
    operacao TEXT NOT NULL,
    codigo TEXT NOT NULL DEFAULT '',
    descricao TEXT NOT NULL DEFAULT ''
);
CREATE INDEX registro_atividades_quando ON registro_atividades(criado_em, id);
CREATE INDEX registro_atividades_unidade ON registro_atividades(unidade_id, criado_em);
