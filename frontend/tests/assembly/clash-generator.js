function *gerar() {}
