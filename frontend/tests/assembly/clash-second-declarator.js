let parcial = 2;
