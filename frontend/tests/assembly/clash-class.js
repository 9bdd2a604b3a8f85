class Tela extends Object {}
