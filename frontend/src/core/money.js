// Line totals as the service books them: a unit value (up to four decimals)
// times a quantity (up to three), rounded once, half up, to the cent. Worked
// in whole ten-thousandths and thousandths with BigInt, so 1,2345 x 3 comes
// to R$ 3,70 and 0,125 x 10.000 to R$ 1.250,00, as booked, not whatever a
// binary fraction makes of them.

// A line's total in cents (an integer number).
function mvCentavosLinha(unitario, quantidade) {
  var u = Math.round(Number(unitario) * 10000);
  var q = Math.round(Number(quantidade) * 1000);
  if (!isFinite(u) || !isFinite(q)) return 0;
  var produto = BigInt(u) * BigInt(q);  // ten-millionths of a real
  var negativo = produto < 0n;
  if (negativo) produto = -produto;
  var centavos = (produto + 50000n) / 100000n;
  return Number(negativo ? -centavos : centavos);
}

var MV_UNITARIO = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL',
  minimumFractionDigits: 2, maximumFractionDigits: 4 });

// A unit price or cost with the decimals it has, at least two: "R$ 0,125".
function mvUnitarioBR(value) {
  var n = (value === null || value === undefined || value === '') ? 0 : Number(value);
  if (!isFinite(n)) n = 0;
  return MV_UNITARIO.format(n);
}
