const LIMITE = 5;
