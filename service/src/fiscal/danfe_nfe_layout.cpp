// The NF-e's DANFE on A4: the receipt stub, the header (emitter, the DANFE
// box with number, series and sheet, the key's barcode), the recipient, the
// bill, the tax totals, the carrier, the items and the additional
// information. Page one carries everything; the following pages repeat the
// header and continue the items.

#include "service/src/fiscal/code128.hpp"
#include "service/src/fiscal/danfe_layouts.hpp"
#include "service/src/fiscal/danfe_text.hpp"
#include "service/src/fiscal/pdf_canvas.hpp"

#include <algorithm>
#include <array>

namespace mervana::service {
namespace {

namespace t = danfe_text;

constexpr double kPageWidth = 595.28;   // A4, 210 mm
constexpr double kPageHeight = 841.89;  // 297 mm
constexpr double kMargin = 20;
constexpr double kLeft = kMargin;
// All widths are in points: 595.28 less two margins of 20 leaves 555.28. The fixed field widths
// further down add up to 555 a row, so a change to the margin means changing those too.
constexpr double kWidth = kPageWidth - 2 * kMargin;
constexpr double kBottom = kPageHeight - kMargin;

// This is also the unit of the page arithmetic: firstPageItemsTop and headerBottom count in rows
// of this height, so a block that gains or loses a row must be changed there as well.
constexpr double kRow = 22;                 // a labelled field's height
constexpr double kSectionTitle = 9;         // the title above a block
constexpr double kAdditionalHeight = 80;    // the additional information box
constexpr double kItemLine = 7;             // one line of an item
constexpr double kItemPadding = 3;
// With it an item is at most 4 x 7 + 3 = 31 points high, which keeps one long description from
// filling a page.
constexpr int kItemLinesAtMost = 4;         // a description's lines before it is cut
constexpr double kTableHeaderHeight = 14;

constexpr PdfFont kLabel{5.2, false};
constexpr PdfFont kValue{7.8, false};
constexpr PdfFont kValueBold{7.8, true};
constexpr PdfFont kTitle{6.3, true};
constexpr PdfFont kItem{6, false};
constexpr PdfFont kItemHeader{5, true};

std::string money(const std::string& value) { return t::decimal(value, 2); }

// The first document present wins, in the order CNPJ, CPF, foreign id. The foreign id is printed
// as written, and the result is empty when there is none.
std::string partyDocument(const DanfeParty& p) {
    if (!p.cnpj.empty()) return t::document(p.cnpj);
    if (!p.cpf.empty()) return t::document(p.cpf);
    return p.foreignId;
}

// The label heads the column; the alignment applies to the item's cells, since the headings are
// always centred. The description's lines are drawn without it.
struct Column {
    const char* label;
    double width;
    PdfAlign align;
};

// The items table: its columns add up to the page's width.
constexpr std::array<Column, 14> kColumns = {{
    {"CÓDIGO", 50, PdfAlign::left},
    {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 130, PdfAlign::left},
    {"NCM/SH", 36, PdfAlign::center},
    {"CST/CSOSN", 28, PdfAlign::center},
    {"CFOP", 22, PdfAlign::center},
    {"UN", 20, PdfAlign::center},
    {"QUANT.", 38, PdfAlign::right},
    {"VALOR UNIT.", 42, PdfAlign::right},
    {"VALOR TOTAL", 42, PdfAlign::right},
    {"B.CÁLC. ICMS", 40, PdfAlign::right},
    {"VALOR ICMS", 34, PdfAlign::right},
    {"VALOR IPI", 30, PdfAlign::right},
    {"ALÍQ. ICMS", 22, PdfAlign::right},
    {"ALÍQ. IPI", 21, PdfAlign::right},
}};
// The index of the one column whose text runs over several lines. items() draws it from ItemRow
// instead of from the cell texts, and itemRows wraps to its width, so it must move along with the
// entry in kColumns.
constexpr std::size_t kDescriptionColumn = 1;

// An item made ready for the table, its description already wrapped so that its height is known
// before pages are assigned. The pointer leads into the invoice's own items, which must not change
// or go away while rows are in use.
struct ItemRow {
    const DanfeItem* item;
    std::vector<std::string> description;  // its lines
    double height;
};

// Draws the invoice in three steps: itemRows wraps the descriptions and fixes the row heights,
// paginate decides which row opens each page, and drawPage draws one page at a time. Block methods
// such as recipient, bill and carrier take the y where they start and return the y where they end,
// so they stack. The invoice is kept by reference and must outlive the object.
class NfeDanfe {
public:
    NfeDanfe(const DanfeData& d)
        : d_(d), pdf_(PdfCanvas::pdf(kPageWidth, kPageHeight, "DANFE " + t::keyInGroups(d.key))) {}

    std::string draw() {
        // The pages are planned before anything is drawn because each header prints "Folha 1/2"
        // and so needs the total. The canvas opened by the constructor already serves for wrapping
        // here.
        const std::vector<ItemRow> rows = itemRows();
        const std::vector<std::size_t> pageStarts = paginate(rows);
        pages_ = static_cast<int>(pageStarts.size());
        for (int page = 0; page < pages_; ++page) {
            if (page > 0) pdf_.nextPage();
            // A page runs up to the first row of the next one, and the last page to the end of the
            // rows. With 40 rows and starts {0, 26}, page one draws rows 0 to 25 and page two rows
            // 26 to 39.
            const std::size_t first = pageStarts[page];
            const std::size_t last = page + 1 < pages_ ? pageStarts[page + 1] : rows.size();
            drawPage(page + 1, rows, first, last);
        }
        return pdf_.finish();
    }

private:
    // A box with a small label at its top and the value below it.
    void field(double x, double y, double w, const char* label, const std::string& value,
               PdfAlign align = PdfAlign::left, PdfFont font = kValue, double h = kRow) {
        // The label sits at a fixed distance from the top and the value at a fixed distance from
        // the bottom, so a taller box only widens the gap. In a 22 point row the baselines are at
        // 6.5 and 17.5.
        pdf_.box(x, y, w, h);
        pdf_.text(x + 2, y + 6.5, w - 4, label, kLabel);
        pdf_.text(x + 2, y + h - 4.5, w - 4, value, font, align);
    }

    void sectionTitle(double y, const char* title) { pdf_.text(kLeft, y + 7, kWidth, title, kTitle); }

    // How far down page one the items start, and how far down the others.
    double firstPageItemsTop() const {
        // Repeats the heights of the blocks that drawPage stacks, because pagination needs them
        // before anything is drawn. It must agree with what recipient, bill, taxTotals and carrier
        // return, or rows would be planned for a space the table does not have. Without a bill:
        // 244 + 75 + 53 + 75 + 9 = 456; a bill of one row adds 31.
        double y = headerBottom();
        y += kSectionTitle + 3 * kRow;  // recipient
        if (hasBill()) y += kSectionTitle + billRows() * kRow;
        y += kSectionTitle + 2 * kRow;  // tax totals
        y += kSectionTitle + 3 * kRow;  // carrier
        return y + kSectionTitle;
    }
    // Later pages hold only the header and the table, so the items start at 244 + 9 = 253 and may
    // run down to the bottom margin.
    static double otherPageItemsTop() { return headerBottom() + kSectionTitle; }
    // Leaves room for the additional information box and its title: 821.89 - 80 - 9 = 732.89. The
    // same value is where additionalInformation starts drawing.
    static double firstPageItemsBottom() { return kBottom - kAdditionalHeight - kSectionTitle; }
    static double otherPageItemsBottom() { return kBottom; }

    static constexpr double kStubTop = kMargin;
    static constexpr double kStubHeight = 50;
    static constexpr double kHeaderTop = kStubTop + kStubHeight + 10;
    static constexpr double kHeaderHeight = 120;
    // The 120 point boxes are followed by two rows of fields, for the operation and the
    // registrations: 80 + 120 + 44 = 244. It is the same on every page, since the header keeps its
    // place even where no stub is drawn.
    static double headerBottom() { return kHeaderTop + kHeaderHeight + 2 * kRow; }

    // Instalments without a bill number, or a number without instalments, are enough to show the
    // block. firstPageItemsTop and drawPage both ask here, so the space planned and the block
    // drawn go together.
    bool hasBill() const { return !d_.instalments.empty() || !d_.billNumber.empty(); }
    int billRows() const {
        // The bill itself takes one box and each instalment another, six to a row, rounded up: a
        // bill with 7 instalments makes 8 boxes, and (8 + 5) / 6 gives 2 rows.
        const int boxes = static_cast<int>(d_.instalments.size()) + (d_.billNumber.empty() ? 0 : 1);
        return std::max(1, (boxes + 5) / 6);
    }

    std::vector<ItemRow> itemRows() {
        std::vector<ItemRow> rows;
        rows.reserve(d_.items.size());
        // The 4 points are the 2 points of padding on either side that items() leaves when it
        // draws these lines. Wrapping to another width than the one drawn would make the texts
        // miss their column.
        const double width = kColumns[kDescriptionColumn].width - 4;
        for (const DanfeItem& item : d_.items) {
            std::string description = item.description;
            // The item's extra information goes on a new line after the description and shares its
            // limit of four lines.
            if (!item.extraInfo.empty()) description += "\n" + item.extraInfo;
            std::vector<std::string> lines = pdf_.wrap(description, kItem, width);
            // An item with nothing to describe still gets one empty line, so its row is 10 points
            // high and has space for the other cells.
            if (lines.empty()) lines.emplace_back();
            // Text beyond the fourth line is dropped, and the dots on the last one kept show that
            // there was more.
            if (lines.size() > kItemLinesAtMost) {
                lines.resize(kItemLinesAtMost);
                lines.back() += "...";
            }
            rows.push_back({&item, std::move(lines), 0});
            // Set after the push because lines has been moved into the row by then; the count must
            // come from the row's own copy.
            rows.back().height = rows.back().description.size() * kItemLine + kItemPadding;
        }
        return rows;
    }

    // The index of the first row on each page; an item is never split.
    std::vector<std::size_t> paginate(const std::vector<ItemRow>& rows) const {
        // Starting with 0 means an invoice without items still gets one page. The heading's 14
        // points come off the space of every page: without a bill, page one has 732.89 - 470 =
        // 262.89 points, or 26 one-line rows of 10 points, and a later page has 554.89, or 55 such
        // rows.
        std::vector<std::size_t> starts{0};
        double y = firstPageItemsTop() + kTableHeaderHeight;
        double bottom = firstPageItemsBottom();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row that would cross the bottom opens a new page, unless it is already the first
            // on its page. That second test puts a row that does not fit at the top of its page
            // anyway, so no page is started without a row.
            if (y + rows[i].height > bottom && i > starts.back()) {
                starts.push_back(i);
                y = otherPageItemsTop() + kTableHeaderHeight;
                bottom = otherPageItemsBottom();
            }
            y += rows[i].height;
        }
        return starts;
    }

    void drawPage(int page, const std::vector<ItemRow>& rows, std::size_t first, std::size_t last) {
        // The notice is written on every page, with its baseline at 14, in the top margin above
        // the stub that begins at 20. The colour goes back to black before the rest is drawn.
        if (d_.homologation) {
            pdf_.color(0.75, 0, 0);
            pdf_.text(kLeft, 14, kWidth, std::string("NF-e ") + kNoFiscalValue, {8.5, true}, PdfAlign::center);
            pdf_.color(0, 0, 0);
        }
        if (page == 1) stub();
        header(page);
        // Each block starts where the one before it ended. The order and the condition on the bill
        // must match firstPageItemsTop, which has already fixed how many rows this page gets.
        double y = headerBottom();
        if (page == 1) {
            y = recipient(y);
            if (hasBill()) y = bill(y);
            y = taxTotals(y);
            y = carrier(y);
            items(y, firstPageItemsBottom(), rows, first, last);
            additionalInformation();
        } else {
            items(y, otherPageItemsBottom(), rows, first, last);
        }
    }

    // The slip for the receiver to sign: a statement over the date and signature fields on the
    // left, and a box 110 points wide with the number and series on the right. The line at the
    // end, 5 points above the header, marks it off from the invoice.
    void stub() {
        const double y = kStubTop;
        const double right = 110;
        const double w = kWidth - right;
        pdf_.box(kLeft, y, w, kStubHeight / 2);
        const std::string receipt = "RECEBEMOS DE " + d_.emitter.name +
                                    " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA ABAIXO. "
                                    "EMISSÃO: " + t::date(d_.issued) + " - VALOR TOTAL: R$ " + money(d_.totals.total) +
                                    " - DESTINATÁRIO: " + d_.recipient.name;
        const std::vector<std::string> lines = pdf_.wrap(receipt, {5.6, false}, w - 4);
        // The statement's box is 25 points high and holds baselines at 7, 14 and 21, so a fourth
        // line, which long names can cause, is left out.
        for (std::size_t i = 0; i < lines.size() && i < 3; ++i)
            pdf_.text(kLeft + 2, y + 7 + i * 7, w - 4, lines[i], {5.6, false});
        field(kLeft, y + kStubHeight / 2, 110, "DATA DE RECEBIMENTO", "", PdfAlign::left, kValue, kStubHeight / 2);
        field(kLeft + 110, y + kStubHeight / 2, w - 110, "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "", PdfAlign::left,
              kValue, kStubHeight / 2);
        const double x = kLeft + w;
        pdf_.box(x, y, right, kStubHeight);
        pdf_.text(x, y + 14, right, "NF-e", {11, true}, PdfAlign::center);
        pdf_.text(x, y + 29, right, "Nº " + t::invoiceNumber(d_.number), kValueBold, PdfAlign::center);
        pdf_.text(x, y + 41, right, "Série " + t::series(d_.series), kValueBold, PdfAlign::center);
        pdf_.line(kLeft, kHeaderTop - 5, kLeft + kWidth, kHeaderTop - 5, 0.5, true);
    }

    void header(int page) {
        const double y = kHeaderTop, h = kHeaderHeight;
        // The first two boxes have fixed widths and the key takes what remains: 555.28 - 200 - 125
        // = 230.28 points. The barcode has to fit in that.
        const double emitterWidth = 200, danfeWidth = 125, keyWidth = kWidth - emitterWidth - danfeWidth;

        // The emitter.
        pdf_.box(kLeft, y, emitterWidth, h);
        double line = y + 22;
        for (const std::string& name : pdf_.wrap(d_.emitter.name, {9, true}, emitterWidth - 8)) {
            // Name lines fall at 22, 33 and 44 points below the top, so the test stops at the
            // third and at most two are printed.
            if (line > y + 42) break;
            pdf_.text(kLeft + 4, line, emitterWidth - 8, name, {9, true}, PdfAlign::center);
            line += 11;
        }
        const DanfeAddress& a = d_.emitter.address;
        std::string street = a.street + (a.number.empty() ? "" : ", " + a.number);
        if (!a.complement.empty()) street += " - " + a.complement;
        std::vector<std::string> address = {street, a.district + (a.postalCode.empty() ? "" : " - CEP " + t::postalCode(a.postalCode)),
                                            a.city + (a.state.empty() ? "" : " - " + a.state)};
        if (!a.phone.empty()) address.push_back("Fone: " + a.phone);
        // Keeps the address clear of the name. After two name lines the cursor is at 44, and 44 +
        // 4 is still above 58, so the address starts at 58 for short and long names alike.
        line = std::max(line + 4, y + 58);
        for (const std::string& text : address) {
            pdf_.text(kLeft + 4, line, emitterWidth - 8, text, {7, false}, PdfAlign::center);
            line += 9;
        }

        // The DANFE box.
        const double x = kLeft + emitterWidth;
        pdf_.box(x, y, danfeWidth, h);
        pdf_.text(x, y + 16, danfeWidth, "DANFE", {13, true}, PdfAlign::center);
        pdf_.text(x + 4, y + 27, danfeWidth - 8, "Documento Auxiliar da", {6.5, false}, PdfAlign::center);
        pdf_.text(x + 4, y + 35, danfeWidth - 8, "Nota Fiscal Eletrônica", {6.5, false}, PdfAlign::center);
        pdf_.text(x + 12, y + 50, 60, "0 - ENTRADA", {6.5, false});
        pdf_.text(x + 12, y + 59, 60, "1 - SAÍDA", {6.5, false});
        // The square shows the direction digit as the invoice gives it, next to the legend that
        // explains 0 and 1.
        pdf_.box(x + 80, y + 44, 18, 18);
        pdf_.text(x + 80, y + 57, 18, d_.direction, {11, true}, PdfAlign::center);
        pdf_.text(x, y + 80, danfeWidth, "Nº " + t::invoiceNumber(d_.number), {9, true}, PdfAlign::center);
        pdf_.text(x, y + 92, danfeWidth, "Série " + t::series(d_.series), {8, true}, PdfAlign::center);
        pdf_.text(x, y + 106, danfeWidth, "Folha " + std::to_string(page) + "/" + std::to_string(pages_), {8, false},
                  PdfAlign::center);

        // The key: its barcode, its digits and where to check it.
        const double kx = x + danfeWidth;
        pdf_.box(kx, y, keyWidth, h);
        const Code128 code = code128SetC(d_.key);
        // The width in modules is the sum of all bars and gaps, and is needed to centre the code.
        // In Code 128, 44 digits in set C make 22 symbols; with start, check and stop that is 24 x
        // 11 + 13 = 277 modules, or 207.75 points at 0.75 each, within the 230.28 of the box.
        int modules = 0;
        for (int w : code.widths) modules += w;
        const double module = 0.75;
        pdf_.bars(code, kx + (keyWidth - modules * module) / 2, y + 6, module, 34);
        field(kx, y + 46, keyWidth, "CHAVE DE ACESSO", t::keyInGroups(d_.key), PdfAlign::center, kValueBold);
        const std::string consult =
            "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site da "
            "Sefaz Autorizadora";
        double cy = y + 46 + kRow + 12;
        for (const std::string& l : pdf_.wrap(consult, {7, false}, keyWidth - 12)) {
            pdf_.text(kx + 6, cy, keyWidth - 12, l, {7, false}, PdfAlign::center);
            cy += 9;
        }

        // Nature of the operation and the authorisation.
        double ry = y + h;
        // The operation's field spans the emitter and DANFE boxes and the protocol's sits under
        // the key, so their edges line up with the boxes above.
        field(kLeft, ry, kWidth - keyWidth, "NATUREZA DA OPERAÇÃO", d_.nature);
        std::string protocol = d_.protocol;
        if (!d_.protocolTime.empty()) protocol += " - " + t::date(d_.protocolTime) + " " + t::time(d_.protocolTime);
        field(kLeft + kWidth - keyWidth, ry, keyWidth, "PROTOCOLO DE AUTORIZAÇÃO DE USO", protocol, PdfAlign::center,
              kValueBold);
        ry += kRow;
        const double third = kWidth / 3;
        field(kLeft, ry, third, "INSCRIÇÃO ESTADUAL", d_.emitter.stateRegistration);
        field(kLeft + third, ry, third, "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUTÁRIO", d_.emitter.stStateRegistration);
        field(kLeft + 2 * third, ry, third, "CNPJ", partyDocument(d_.emitter));
    }

    // Draws three rows of fields. x is advanced inside each call by the width of the field before
    // it, so the number in "x += 355" must equal the previous field's width; changing one width
    // means changing the next step too. Each row adds up to 555. Without a recipient the boxes are
    // still drawn, with the dates filled in.
    double recipient(double y) {
        sectionTitle(y, "DESTINATÁRIO / REMETENTE");
        y += kSectionTitle;
        const DanfeParty& r = d_.recipient;
        const DanfeAddress& a = r.address;
        double x = kLeft;
        field(x, y, 355, "NOME / RAZÃO SOCIAL", r.name);
        field(x += 355, y, 120, "CNPJ / CPF", partyDocument(r), PdfAlign::center);
        field(x += 120, y, 80, "DATA DA EMISSÃO", t::date(d_.issued), PdfAlign::center);
        y += kRow;
        x = kLeft;
        std::string street = a.street + (a.number.empty() ? "" : ", " + a.number);
        if (!a.complement.empty()) street += " - " + a.complement;
        field(x, y, 255, "ENDEREÇO", street);
        field(x += 255, y, 140, "BAIRRO / DISTRITO", a.district);
        field(x += 140, y, 80, "CEP", t::postalCode(a.postalCode), PdfAlign::center);
        field(x += 80, y, 80, "DATA DA SAÍDA/ENTRADA", t::date(d_.leftAt), PdfAlign::center);
        y += kRow;
        x = kLeft;
        field(x, y, 200, "MUNICÍPIO", a.city);
        field(x += 200, y, 100, "FONE / FAX", a.phone);
        field(x += 100, y, 35, "UF", a.state, PdfAlign::center);
        field(x += 35, y, 140, "INSCRIÇÃO ESTADUAL", r.stateRegistration);
        field(x += 140, y, 80, "HORA DA SAÍDA/ENTRADA", t::time(d_.leftAt), PdfAlign::center);
        return y + kRow;
    }

    double bill(double y) {
        sectionTitle(y, "FATURA / DUPLICATAS");
        y += kSectionTitle;
        // The bill, if it has a number, comes first and the instalments follow in the order read.
        // Each entry is the three lines of one box. The number of entries has to match the count
        // in billRows, which sets how many rows are drawn.
        std::vector<std::array<std::string, 3>> boxes;
        if (!d_.billNumber.empty())
            boxes.push_back({"Fatura: " + d_.billNumber, "Valor original: " + money(d_.billOriginal),
                             "Valor líquido: " + money(d_.billNet)});
        for (const DanfeInstalment& i : d_.instalments)
            boxes.push_back({"Núm.: " + i.number, "Venc.: " + t::date(i.due), "Valor: " + money(i.amount)});
        const double w = kWidth / 6;
        for (int row = 0; row < billRows(); ++row) {
            for (int col = 0; col < 6; ++col) {
                const double x = kLeft + col * w;
                pdf_.box(x, y, w, kRow);
                const std::size_t i = static_cast<std::size_t>(row * 6 + col);
                // The frame is drawn before this test, so places left over in the last row appear
                // as empty boxes: 8 entries leave four of them in the second row.
                if (i >= boxes.size()) continue;
                for (int l = 0; l < 3; ++l) pdf_.text(x + 2, y + 6.5 + l * 6.5, w - 4, boxes[i][l], {5.6, false});
            }
            y += kRow;
        }
        return y;
    }

    double taxTotals(double y) {
        sectionTitle(y, "CÁLCULO DO IMPOSTO");
        y += kSectionTitle;
        const DanfeTotals& s = d_.totals;
        // Two rows of seven equal fields, about 79 points each. The last field of each row, the
        // product total above and the invoice total below, is set in bold.
        const double w = kWidth / 7;
        const std::array<std::pair<const char*, std::string>, 7> first = {{
            {"BASE DE CÁLC. DO ICMS", s.icmsBase},
            {"VALOR DO ICMS", s.icms},
            {"BASE DE CÁLC. ICMS S.T.", s.icmsStBase},
            {"VALOR DO ICMS SUBST.", s.icmsSt},
            {"V. IMP. IMPORTAÇÃO", s.importTax},
            {"VALOR DO PIS", s.pis},
            {"V. TOTAL PRODUTOS", s.products},
        }};
        const std::array<std::pair<const char*, std::string>, 7> second = {{
            {"VALOR DO FRETE", s.freight},
            {"VALOR DO SEGURO", s.insurance},
            {"DESCONTO", s.discount},
            {"OUTRAS DESPESAS", s.other},
            {"VALOR TOTAL IPI", s.ipi},
            {"VALOR DA COFINS", s.cofins},
            {"V. TOTAL DA NOTA", s.total},
        }};
        for (int i = 0; i < 7; ++i)
            field(kLeft + i * w, y, w, first[i].first, money(first[i].second), PdfAlign::right, i == 6 ? kValueBold : kValue);
        y += kRow;
        for (int i = 0; i < 7; ++i)
            field(kLeft + i * w, y, w, second[i].first, money(second[i].second), PdfAlign::right, i == 6 ? kValueBold : kValue);
        return y + kRow;
    }

    double carrier(double y) {
        sectionTitle(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
        y += kSectionTitle;
        const DanfeTransport& tr = d_.transport;
        // A carrier may be a company or a person; the CPF is used when there is no CNPJ. The
        // foreign id that partyDocument allows for has no counterpart here.
        const std::string document = !tr.cnpj.empty() ? t::document(tr.cnpj) : t::document(tr.cpf);
        double x = kLeft;
        // As in recipient, each step of x is the width of the field before it, and all three rows
        // add up to 555. The block is drawn even for an invoice without a carrier, because
        // firstPageItemsTop always counts its three rows.
        field(x, y, 185, "NOME / RAZÃO SOCIAL", tr.name);
        field(x += 185, y, 120, "FRETE POR CONTA", t::freightMode(tr.freightMode));
        field(x += 120, y, 60, "CÓDIGO ANTT", tr.rntc);
        field(x += 60, y, 60, "PLACA DO VEÍCULO", tr.plate);
        field(x += 60, y, 25, "UF", tr.plateState, PdfAlign::center);
        field(x += 25, y, 105, "CNPJ / CPF", document, PdfAlign::center);
        y += kRow;
        x = kLeft;
        field(x, y, 265, "ENDEREÇO", tr.address);
        field(x += 265, y, 160, "MUNICÍPIO", tr.city);
        field(x += 160, y, 25, "UF", tr.state, PdfAlign::center);
        field(x += 25, y, 105, "INSCRIÇÃO ESTADUAL", tr.stateRegistration);
        y += kRow;
        x = kLeft;
        // The first group of volumes: one group is what nearly every
        // invoice carries.
        const DanfeVolume v = tr.volumes.empty() ? DanfeVolume{} : tr.volumes.front();
        field(x, y, 70, "QUANTIDADE", v.quantity, PdfAlign::right);
        field(x += 70, y, 100, "ESPÉCIE", v.species);
        field(x += 100, y, 100, "MARCA", v.brand);
        field(x += 100, y, 85, "NUMERAÇÃO", v.numbering);
        field(x += 85, y, 100, "PESO BRUTO", t::decimal(v.grossWeight, 3), PdfAlign::right);
        field(x += 100, y, 100, "PESO LÍQUIDO", t::decimal(v.netWeight, 3), PdfAlign::right);
        return y + kRow;
    }

    // Draws the heading and the rows from first up to, but not including, last. It does not test
    // whether they fit, since paginate has already chosen them for the space that ends at bottom.
    void items(double y, double bottom, const std::vector<ItemRow>& rows, std::size_t first, std::size_t last) {
        sectionTitle(y, "DADOS DOS PRODUTOS / SERVIÇOS");
        y += kSectionTitle;
        const double top = y;
        pdf_.fill(kLeft, y, kWidth, kTableHeaderHeight, 0.92);
        double x = kLeft;
        for (const Column& c : kColumns) {
            const auto lines = pdf_.wrap(c.label, kItemHeader, c.width - 2);
            // A heading that wraps starts higher, with baselines at 6 and 11.5, while a single
            // line sits at 9, near the middle of the 14 points. A third line would not fit and is
            // skipped.
            const double firstBaseline = lines.size() > 1 ? y + 6 : y + 9;
            for (std::size_t l = 0; l < lines.size() && l < 2; ++l)
                pdf_.text(x + 1, firstBaseline + l * 5.5, c.width - 2, lines[l], kItemHeader, PdfAlign::center);
            x += c.width;
        }
        y += kTableHeaderHeight;
        pdf_.line(kLeft, y, kLeft + kWidth, y);
        for (std::size_t i = first; i < last; ++i) {
            const ItemRow& row = rows[i];
            const DanfeItem& it = *row.item;
            // The texts go by position into the columns of kColumns, so both lists must keep the
            // same order and length. The description's place stays empty because its lines come
            // from the row. Quantity and unit value are asked for with four places, the amounts
            // with two.
            const std::array<std::string, 14> cells = {
                it.code, "", it.ncm, it.taxSituation, it.cfop, it.unit,
                t::decimal(it.quantity, 4), t::decimal(it.unitValue, 4), money(it.total),
                money(it.icmsBase), money(it.icmsValue), money(it.ipiValue),
                t::decimal(it.icmsRate, 2), t::decimal(it.ipiRate, 2)};
            const double baseline = y + kItemLine;
            x = kLeft;
            for (std::size_t c = 0; c < kColumns.size(); ++c) {
                // The description uses the lines wrapped earlier, 7 points apart, and they are
                // what gives the row its height. The other cells take a single line, level with
                // the description's first.
                if (c == kDescriptionColumn) {
                    for (std::size_t l = 0; l < row.description.size(); ++l)
                        pdf_.text(x + 2, baseline + l * kItemLine, kColumns[c].width - 4, row.description[l], kItem);
                } else {
                    pdf_.text(x + 2, baseline, kColumns[c].width - 4, cells[c], kItem, kColumns[c].align);
                }
                x += kColumns[c].width;
            }
            y += row.height;
            pdf_.line(kLeft, y, kLeft + kWidth, y, 0.2);
        }
        // The table's frame and columns run down to the end of its space.
        pdf_.box(kLeft, top, kWidth, bottom - top);
        x = kLeft;
        // Stops before the last column, whose right edge is the frame itself. The lines run the
        // full height of the space, so a page with few items still shows a complete grid.
        for (std::size_t c = 0; c + 1 < kColumns.size(); ++c) {
            x += kColumns[c].width;
            pdf_.line(x, top, x, bottom, 0.3);
        }
    }

    // Drawn on page one only, in the space that firstPageItemsBottom keeps free. The title takes 9
    // points and the two boxes end exactly at the bottom margin.
    void additionalInformation() {
        double y = firstPageItemsBottom();
        sectionTitle(y, "DADOS ADICIONAIS");
        y += kSectionTitle;
        const double infoWidth = 370;
        pdf_.box(kLeft, y, infoWidth, kAdditionalHeight);
        pdf_.text(kLeft + 2, y + 6.5, infoWidth - 4, "INFORMAÇÕES COMPLEMENTARES", kLabel);
        const PdfFont font{6.3, false};
        double line = y + 15;
        for (const std::string& l : pdf_.wrap(d_.additionalInfo, font, infoWidth - 6)) {
            // Baselines run from 15 in steps of 7.5 and may reach 78, so nine lines are printed,
            // the last at 75, and text beyond them is left out. The tax authority's box on the
            // right follows the same limit with its narrower width of about 185 points.
            if (line > y + kAdditionalHeight - 2) break;
            pdf_.text(kLeft + 3, line, infoWidth - 6, l, font);
            line += 7.5;
        }
        const double fx = kLeft + infoWidth;
        pdf_.box(fx, y, kWidth - infoWidth, kAdditionalHeight);
        pdf_.text(fx + 2, y + 6.5, kWidth - infoWidth - 4, "RESERVADO AO FISCO", kLabel);
        line = y + 15;
        for (const std::string& l : pdf_.wrap(d_.fiscoInfo, font, kWidth - infoWidth - 6)) {
            if (line > y + kAdditionalHeight - 2) break;
            pdf_.text(fx + 3, line, kWidth - infoWidth - 6, l, font);
            line += 7.5;
        }
    }

    const DanfeData& d_;
    PdfCanvas pdf_;
    // Set by draw() before the first page is drawn; header() prints it as the total number of
    // sheets.
    int pages_ = 1;
};

}  // namespace

// The object and its canvas last only for this expression, and the finished PDF is returned as
// bytes in a string.
std::string nfeDanfePdf(const DanfeData& invoice) { return NfeDanfe(invoice).draw(); }

}  // namespace mervana::service
