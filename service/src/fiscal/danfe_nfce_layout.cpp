// The NFC-e's DANFE: a receipt 80 mm wide. The emitter, the items, the
// totals and payments, where to consult the key, the consumer, the number
// and the authorisation, and the QR code. The sheet is as long as what it
// holds, so it is laid out once to measure and once to draw.

#include "service/src/fiscal/danfe_layouts.hpp"
#include "service/src/fiscal/danfe_text.hpp"
#include "service/src/fiscal/pdf_canvas.hpp"
#include "service/src/fiscal/qr_matrix.hpp"

namespace mervana::service {
namespace {

namespace t = danfe_text;

constexpr double kPageWidth = 226.77;  // 80 mm
constexpr double kMargin = 8;
constexpr double kLeft = kMargin;
constexpr double kWidth = kPageWidth - 2 * kMargin;
constexpr double kLine = 8.6;
constexpr double kQrSide = 130;  // about 46 mm

constexpr PdfFont kNormal{6.8, false};
constexpr PdfFont kBold{6.8, true};
constexpr PdfFont kSmall{6, false};

std::string money(const std::string& value) { return t::decimal(value, 2); }

// Works on the decimal text without converting it: "", "0" and "0.00" are zero, while "0.05" is
// not because of its 5.
bool nonZero(const std::string& value) {
    return !value.empty() && value.find_first_not_of("0.") != std::string::npos;
}

// Writes the receipt from top to bottom with y_ as a cursor. It draws on whatever canvas it is
// given, so the same code serves the measuring pass and the real one. It holds references only, so
// the invoice, canvas and QR matrix must outlive it.
class NfceReceipt {
public:
    NfceReceipt(const DanfeData& d, PdfCanvas& pdf, const QrMatrix& qr) : d_(d), pdf_(pdf), qr_(qr) {}

    // Draws the whole receipt from the top; answers the height it took.
    double draw() {
        // Text moves the cursor down before it is written, so y_ is the baseline of the last line,
        // not the top of the next one.
        y_ = kMargin;
        emitter();
        rule();
        wrapped("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", kBold, PdfAlign::center);
        // The red is set back to black at once, so that only the notice is coloured.
        if (d_.homologation) {
            pdf_.color(0.75, 0, 0);
            wrapped(kNoFiscalValue, kBold, PdfAlign::center);
            pdf_.color(0, 0, 0);
        }
        rule();
        items();
        rule();
        totals();
        rule();
        centered("Consulte pela Chave de Acesso em", kBold);
        wrapped(d_.consultUrl, kSmall, PdfAlign::center);
        centered(t::keyInGroups(d_.key), kSmall);
        rule();
        consumer();
        rule();
        identification();
        y_ += 4;
        // Centred in the printable width: 8 + (210.77 - 130) / 2 puts its left edge at about 48.4
        // points. Unlike text, the code hangs down from y_, so the cursor moves past it
        // afterwards.
        pdf_.qr(qr_, kLeft + (kWidth - kQrSide) / 2, y_, kQrSide);
        y_ += kQrSide + 6;
        if (nonZero(d_.totals.approxTaxes)) {
            wrapped("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ " + money(d_.totals.approxTaxes), kSmall,
                    PdfAlign::center);
        }
        if (!d_.additionalInfo.empty()) wrapped(d_.additionalInfo, kSmall, PdfAlign::left);
        return y_ + kMargin;
    }

private:
    void next(double by = kLine) { y_ += by; }
    // Takes exactly one line however long the text is; wrapped is for texts that may need more.
    void centered(const std::string& text, PdfFont font) {
        next();
        pdf_.text(kLeft, y_, kWidth, text, font, PdfAlign::center);
    }
    // Moves the cursor once for each line that wrap returns, so the length of names, addresses and
    // descriptions decides the sheet's height.
    void wrapped(const std::string& text, PdfFont font, PdfAlign align) {
        for (const std::string& line : pdf_.wrap(text, font, kWidth)) {
            next();
            pdf_.text(kLeft, y_, kWidth, line, font, align);
        }
    }
    // A label on the left and its value on the right of one line.
    void pair(const std::string& label, const std::string& value, PdfFont font = kNormal) {
        next();
        pdf_.text(kLeft, y_, kWidth * 0.65, label, font);
        pdf_.text(kLeft + kWidth * 0.65, y_, kWidth * 0.35, value, font, PdfAlign::right);
    }
    void rule() {
        y_ += 3.5;
        pdf_.line(kLeft, y_, kLeft + kWidth, y_, 0.4, true);
    }

    void emitter() {
        const DanfeParty& e = d_.emitter;
        wrapped(e.name, kBold, PdfAlign::center);
        std::string ids = "CNPJ: " + t::document(e.cnpj);
        if (!e.stateRegistration.empty()) ids += "  IE: " + e.stateRegistration;
        centered(ids, kSmall);
        const DanfeAddress& a = e.address;
        std::string address = a.street + (a.number.empty() ? "" : ", " + a.number);
        if (!a.complement.empty()) address += " - " + a.complement;
        address += " - " + a.district + " - " + a.city + " - " + a.state;
        wrapped(address, kSmall, PdfAlign::center);
    }

    void items() {
        next();
        pdf_.text(kLeft, y_, kWidth * 0.5, "CÓDIGO  DESCRIÇÃO", kBold);
        pdf_.text(kLeft + kWidth * 0.5, y_, kWidth * 0.5, "QTDE UN x VL UNIT = VL TOTAL", kBold, PdfAlign::right);
        // Each item takes the lines of its code and description plus one for the figures. The unit
        // value is asked for with two places here, where the A4 table asks for four.
        for (const DanfeItem& item : d_.items) {
            wrapped(item.code + "  " + item.description, kNormal, PdfAlign::left);
            next();
            pdf_.text(kLeft, y_, kWidth,
                      t::decimal(item.quantity, 3) + " " + item.unit + " x " + t::decimal(item.unitValue, 2) + " = " +
                          money(item.total),
                      kNormal, PdfAlign::right);
        }
    }

    void totals() {
        const DanfeTotals& s = d_.totals;
        // This counts the item lines, not the units sold: two lines of five units each print 2.
        pair("QTD. TOTAL DE ITENS", std::to_string(d_.items.size()));
        pair("VALOR TOTAL R$", money(s.products));
        // Discount, freight, insurance, other expenses and change appear only when they are not
        // zero, so a plain sale gets a shorter sheet. The product total and the amount to pay are
        // always printed.
        if (nonZero(s.discount)) pair("DESCONTOS R$", money(s.discount));
        if (nonZero(s.freight)) pair("FRETE R$", money(s.freight));
        if (nonZero(s.insurance)) pair("SEGURO R$", money(s.insurance));
        if (nonZero(s.other)) pair("OUTRAS DESPESAS R$", money(s.other));
        pair("VALOR A PAGAR R$", money(s.total), kBold);
        pair("FORMA DE PAGAMENTO", "VALOR PAGO R$", kBold);
        for (const DanfePayment& p : d_.payments) pair(t::paymentForm(p.form, p.formText), money(p.amount));
        if (nonZero(d_.change)) pair("TROCO R$", money(d_.change));
    }

    void consumer() {
        // A recipient with a name but no document also counts as unidentified, and the name is
        // then not printed.
        if (!d_.hasRecipient || (d_.recipient.cnpj.empty() && d_.recipient.cpf.empty() && d_.recipient.foreignId.empty())) {
            centered("CONSUMIDOR NÃO IDENTIFICADO", kBold);
            return;
        }
        const DanfeParty& r = d_.recipient;
        const std::string id = !r.cnpj.empty() ? "CNPJ: " + t::document(r.cnpj)
                               : !r.cpf.empty() ? "CPF: " + t::document(r.cpf)
                                                : "Id. estrangeiro: " + r.foreignId;
        centered("CONSUMIDOR - " + id, kBold);
        if (!r.name.empty()) wrapped(r.name, kNormal, PdfAlign::center);
    }

    void identification() {
        centered("NFC-e nº " + d_.number + "  Série " + d_.series + "  " + t::date(d_.issued) + " " + t::time(d_.issued),
                 kBold);
        centered("Protocolo de autorização: " + d_.protocol, kNormal);
        if (!d_.protocolTime.empty())
            centered("Data de autorização: " + t::date(d_.protocolTime) + " " + t::time(d_.protocolTime), kNormal);
    }

    const DanfeData& d_;
    PdfCanvas& pdf_;
    const QrMatrix& qr_;
    double y_ = 0;
};

}  // namespace

// The page height must be given when the PDF is created, yet it depends on how the texts wrap. The
// first pass on a measuring canvas finds it and the second draws. Both must make the same moves,
// so anything added to draw() has to behave alike on either canvas. The QR matrix is built once
// and shared.
std::string nfceDanfePdf(const DanfeData& invoice) {
    const QrMatrix qr = qrMatrix(invoice.qrCode);
    PdfCanvas measure = PdfCanvas::measuring();
    const double height = NfceReceipt(invoice, measure, qr).draw();
    PdfCanvas pdf = PdfCanvas::pdf(kPageWidth, height, "DANFE NFC-e " + t::keyInGroups(invoice.key));
    NfceReceipt(invoice, pdf, qr).draw();
    return pdf.finish();
}

}  // namespace mervana::service
