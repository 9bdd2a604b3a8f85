#pragma once
// A drawing surface for printed documents, over cairo: a PDF written into
// memory (or a recording surface, to measure a layout before the PDF's page
// size is known), with the few strokes a form needs: boxes, lines, text
// that keeps to its width, bars and square modules. Units are PDF points
// (1/72 inch) from the page's top-left corner; text is real text (UTF-8),
// in DejaVu Sans through cairo's font selection.

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

struct Code128;
struct QrMatrix;

struct PdfFont {
    double size = 7;
    bool bold = false;
};

enum class PdfAlign { left, center, right };

class PdfCanvas {
public:
    // A PDF whose pages start at this size.
    static PdfCanvas pdf(double widthPt, double heightPt, const std::string& title);
    // Draws nowhere; for measuring what a layout would take.
    static PdfCanvas measuring();

    PdfCanvas(PdfCanvas&&) noexcept;
    PdfCanvas& operator=(PdfCanvas&&) = delete;
    ~PdfCanvas();

    // Ends the page and starts the next one.
    void nextPage();
    // The PDF's bytes; the canvas can draw no more.
    std::string finish();

    double textWidth(std::string_view text, PdfFont font);
    // Text on a baseline at y within [x, x + width]: a text too wide is set
    // smaller (down to 70% of the font), then cut with "...".
    void text(double x, double y, double width, std::string_view text, PdfFont font, PdfAlign align = PdfAlign::left);
    // Words laid in lines no wider than width; a word longer than a line is
    // cut between characters. Explicit line breaks are kept.
    std::vector<std::string> wrap(std::string_view text, PdfFont font, double width);

    void box(double x, double y, double width, double height, double lineWidth = 0.5);
    void line(double x1, double y1, double x2, double y2, double lineWidth = 0.5, bool dashed = false);
    void fill(double x, double y, double width, double height, double grey);
    void color(double r, double g, double b);  // for text and strokes that follow; black again with 0, 0, 0

    // The bars left to right from x; each module `module` points wide.
    void bars(const Code128& code, double x, double y, double module, double height);
    // The dark modules of a QR code in a square of side `side` from (x, y).
    void qr(const QrMatrix& matrix, double x, double y, double side);

private:
    struct Output;
    PdfCanvas(cairo_surface_t* surface, std::unique_ptr<Output> output);
    void useFont(PdfFont font);

    std::unique_ptr<Output> output_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PdfFont current_{-1, false};
};

}  // namespace mervana::service
