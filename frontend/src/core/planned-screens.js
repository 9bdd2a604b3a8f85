// The screens a later version brings, with the keys, permissions and titles
// their links already have. Until a screen's own file registers its keys
// (registrarTela in src/screens/<area>/), its links show as usual and open the
// notice "Esta tela ainda não está disponível nesta versão: ". Once it has come,
// its line here may go; while both exist they must agree.

registrarTelaPrevista({ funcao: 'dashboard', titulo: 'Visão Geral', argumentos: 'nenhum', chaves: { dashboard: null } });
registrarTelaPrevista({ funcao: 'centralNegocios', titulo: 'Abrir Central de Negócios', chaves: { business: 'dashboard' } });
registrarTelaPrevista({ funcao: 'empresa', titulo: 'Empresa', chaves: { empresa: 'empresa_editar' } });
registrarTelaPrevista({ funcao: 'usuarios', titulo: 'Usuários / Funcionários', chaves: { usuarios: 'usuarios_administrar' } });
registrarTelaPrevista({ funcao: 'configuracoes', titulo: 'Configurações gerais', chaves: {
  formas: 'configuracoes_editar', config: 'configuracoes_editar' } });
registrarTelaPrevista({ funcao: 'relatorios', titulo: 'Relatórios de Cadastros', chaves: {
  relcad: 'relatorios_ver', relvendas: 'relatorios_ver', relestoque: 'relatorios_ver', relfinanceiro: 'relatorios_ver' } });
registrarTelaPrevista({ funcao: 'centralConfiguracoes', titulo: 'Central de Configurações', chaves: { centralconfig: null } });
registrarTelaPrevista({ funcao: 'estrutura', titulo: 'Lojas, Estoques e Caixas', chaves: { estrutura: 'empresa_editar' } });
registrarTelaPrevista({ funcao: 'diagnostico', titulo: 'Resumo do Dia / Diagnóstico', chaves: { diagnostico: 'relatorios_ver' } });
registrarTelaPrevista({ funcao: 'atividades', titulo: 'Registro de Atividades', chaves: { atividades: 'atividades_ver' } });
registrarTelaPrevista({ funcao: 'backupTela', titulo: 'Backup e Segurança', chaves: {
  backupseg: 'backup_administrar', backup: 'backup_administrar' } });
registrarTelaPrevista({ funcao: 'resetDadosEmpresaTela', titulo: 'Resetar dados da empresa', chaves: {
  resetdados: 'empresa_editar' } });
