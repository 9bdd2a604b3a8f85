# Check digits of the codes a Brazilian shop's records carry: EAN-13
# barcodes, CPF (people) and CNPJ (companies), each written as the service's
# forms show them.


def ean13(twelve_digits):
    """The 13-digit barcode: the 12 digits given and their check digit."""
    total = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(twelve_digits))
    return twelve_digits + str((10 - total % 10) % 10)


def _mod11_digit(digits, weights):
    rest = sum(int(d) * w for d, w in zip(digits, weights)) % 11
    return "0" if rest < 2 else str(11 - rest)


def cpf(nine_digits):
    """A CPF as 000.000.000-00 from its first nine digits."""
    d = nine_digits
    d += _mod11_digit(d, range(10, 1, -1))
    d += _mod11_digit(d, range(11, 1, -1))
    return f"{d[:3]}.{d[3:6]}.{d[6:9]}-{d[9:]}"


def cnpj(eight_digits, branch=1):
    """A CNPJ as 00.000.000/0000-00 from its root and branch number."""
    d = eight_digits + f"{branch:04d}"
    d += _mod11_digit(d, [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    d += _mod11_digit(d, [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    return f"{d[:2]}.{d[2:5]}.{d[5:8]}/{d[8:12]}-{d[12:]}"
