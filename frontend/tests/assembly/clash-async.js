var avisos = 0;

async function carregar() { return 1; }
