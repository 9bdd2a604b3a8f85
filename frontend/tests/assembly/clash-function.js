function listar(a) { return a; }
