/*
 * Draws text, lines and codes through a cairo context and collects the resulting PDF in a string.
 * pdf() and measuring() create the canvas, drawing calls act on the one context, and finish()
 * flushes cairo's output and hands over the bytes. Font and colour are state of that context:
 * useFont mirrors the font in current_, and color() stays in force until it is called again. Text
 * is measured with the same font calls that draw it, so wrap and text agree on widths.
 */
#include "service/src/fiscal/pdf_canvas.hpp"

#include "service/src/fiscal/code128.hpp"
#include "service/src/fiscal/qr_matrix.hpp"

#include <cairo-pdf.h>

#include <stdexcept>

// Under the leak checker: fontconfig, which cairo asks for fonts, keeps a
// few hundred bytes for the life of the process that the checker takes for
// lost (the same amount whatever the number of documents drawn). Only
// allocations made inside fontconfig are left out of its report.
#if defined(__SANITIZE_ADDRESS__)
#define MERVANA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through the macro tested above. The
// test is nested because a compiler without __has_feature could not parse it within a single
// condition.
#define MERVANA_LEAK_CHECKED 1
#endif
#endif
#ifdef MERVANA_LEAK_CHECKED
// The leak checker finds this function by its exact name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace mervana::service {
namespace {

constexpr char kFontFamily[] = "DejaVu Sans";

// Cairo calls this with successive pieces of the PDF; closure is the address of Output::bytes.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The length of the text's first `bytes` bytes cut back to a whole UTF-8
// character.
std::size_t characterBoundary(std::string_view text, std::size_t bytes) {
    while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    // For "é" (C3 A9) a cut at 1 falls on a continuation byte and moves back to 0; a cut at the
    // end of the text stays put.
    return bytes;
}

// Advances by at least one byte, so loops that step with it make progress even on broken UTF-8.
std::size_t nextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

}  // namespace

// Held through a pointer so that the string's address, which cairo keeps for appendTo, stays the
// same when the canvas is moved.
struct PdfCanvas::Output {
    std::string bytes;
};

// Takes ownership of the surface even when it throws: the destructor does not run for a
// constructor that fails, so both cairo objects are released here.
PdfCanvas::PdfCanvas(cairo_surface_t* surface, std::unique_ptr<Output> output)
    : output_(std::move(output)), surface_(surface), cr_(cairo_create(surface)) {
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        throw std::runtime_error("cairo não abriu a superfície de desenho");
    }
    cairo_set_source_rgb(cr_, 0, 0, 0);
}

PdfCanvas::PdfCanvas(PdfCanvas&& other) noexcept
    : output_(std::move(other.output_)), surface_(other.surface_), cr_(other.cr_), current_(other.current_) {
    // The emptied source is still destroyed, and null pointers keep it from releasing what now
    // belongs to this canvas.
    other.surface_ = nullptr;
    other.cr_ = nullptr;
}

// After finish() both pointers are null and nothing is left to release. Otherwise output_ is still
// alive here, as members go after this body, so cairo can write its last bytes while closing the
// surface.
PdfCanvas::~PdfCanvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

PdfCanvas PdfCanvas::pdf(double widthPt, double heightPt, const std::string& title) {
    auto output = std::make_unique<Output>();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendTo, &output->bytes, widthPt, heightPt);
    // Cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface has to be destroyed too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw std::runtime_error("cairo não criou o PDF");
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Mervana");
    return PdfCanvas(surface, std::move(output));
}

PdfCanvas PdfCanvas::measuring() {
    // Null extents make the recording surface unbounded. With no Output, finish() gives an empty
    // string.
    return PdfCanvas(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr), nullptr);
}

void PdfCanvas::nextPage() { cairo_show_page(cr_); }

std::string PdfCanvas::finish() {
    cairo_destroy(cr_);
    cr_ = nullptr;
    // Finishing writes the remainder of the PDF through appendTo, so it must come before the bytes
    // are taken. The status is read before the surface is destroyed, and both pointers are cleared
    // before a possible throw so the destructor does not release them again.
    cairo_surface_finish(surface_);
    const cairo_status_t status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
    return output_ ? std::move(output_->bytes) : std::string();
}

// Skips cairo calls when the font is unchanged. current_ starts with size -1, which forces the
// first face selection even for a regular font. Any other code setting the context's font would
// put current_ out of step.
void PdfCanvas::useFont(PdfFont font) {
    if (font.bold != current_.bold || current_.size < 0)
        cairo_select_font_face(cr_, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                               font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    if (font.size != current_.size || font.bold != current_.bold) cairo_set_font_size(cr_, font.size);
    current_ = font;
}

double PdfCanvas::textWidth(std::string_view text, PdfFont font) {
    if (text.empty()) return 0;
    useFont(font);
    // Cairo needs a zero-terminated string, which a string_view does not promise.
    const std::string s(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, s.c_str(), &extents);
    // The advance, unlike the inked width, counts blanks at the ends, so it is the right measure
    // for joining words.
    return extents.x_advance;
}

void PdfCanvas::text(double x, double y, double width, std::string_view text, PdfFont font, PdfAlign align) {
    if (text.empty()) return;
    std::string shown(text);
    double w = textWidth(shown, font);
    if (w > width) {
        // Smaller first: the whole value is worth more than its size.
        const double smallest = font.size * 0.7;
        // At size 10, a text 100 wide in a width of 80 goes to size 8; in a width of 50 it would
        // need 5, stops at 7 and is cut below.
        font.size = std::max(smallest, font.size * width / w);
        w = textWidth(shown, font);
        if (w > width) {
            const std::string ellipsis = "...";
            std::size_t keep = shown.size();
            // Removes one whole character at a time and measures with the dots included. If
            // nothing fits, the dots alone remain.
            while (keep > 0 && w > width) {
                keep = characterBoundary(shown, keep - 1);
                w = textWidth(shown.substr(0, keep) + ellipsis, font);
            }
            shown = shown.substr(0, keep) + ellipsis;
        }
    }
    useFont(font);
    // Uses the width left after shrinking or cutting: for 60 in a width of 100, centred text
    // starts at x + 20 and right-aligned text at x + 40.
    const double start = align == PdfAlign::left ? x : align == PdfAlign::center ? x + (width - w) / 2 : x + width - w;
    cairo_move_to(cr_, start, y);
    cairo_show_text(cr_, shown.c_str());
}

// Fills each line greedily. Runs of blanks between words become one, empty lines inside the text
// are kept and those at the end are dropped, so an empty text gives no lines.
std::vector<std::string> PdfCanvas::wrap(std::string_view text, PdfFont font, double width) {
    std::vector<std::string> lines;
    std::size_t paragraphStart = 0;
    while (paragraphStart <= text.size()) {
        std::size_t paragraphEnd = text.find('\n', paragraphStart);
        if (paragraphEnd == std::string_view::npos) paragraphEnd = text.size();
        const std::string_view paragraph = text.substr(paragraphStart, paragraphEnd - paragraphStart);
        std::string line;
        std::size_t at = 0;
        while (at < paragraph.size()) {
            while (at < paragraph.size() && paragraph[at] == ' ') ++at;
            std::size_t end = paragraph.find(' ', at);
            if (end == std::string_view::npos) end = paragraph.size();
            std::string word(paragraph.substr(at, end - at));
            at = end;
            // Only blanks were left in the paragraph.
            if (word.empty()) break;
            const std::string joined = line.empty() ? word : line + " " + word;
            if (textWidth(joined, font) <= width) {
                line = joined;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
            // A word wider than the line goes in pieces.
            while (textWidth(word, font) > width) {
                // Looks for the longest run of whole characters that fits.
                std::size_t cut = 0, next = nextCharacter(word, 0);
                while (next <= word.size() && textWidth(word.substr(0, next), font) <= width) {
                    cut = next;
                    if (next == word.size()) break;
                    next = nextCharacter(word, next);
                }
                // Takes one character even when it is wider than the line; otherwise nothing would
                // be removed and the loop would not end.
                if (cut == 0) cut = nextCharacter(word, 0);
                lines.push_back(word.substr(0, cut));
                word.erase(0, cut);
            }
            // What remains of the word opens the next line, and later words may join it.
            line = word;
        }
        if (!line.empty() || paragraph.empty()) lines.push_back(line);
        if (paragraphEnd == text.size()) break;
        paragraphStart = paragraphEnd + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The stroke is centred on the rectangle's edge, so half of lineWidth falls outside the given
// size.
void PdfCanvas::box(double x, double y, double width, double height, double lineWidth) {
    cairo_set_line_width(cr_, lineWidth);
    cairo_rectangle(cr_, x, y, width, height);
    cairo_stroke(cr_);
}

void PdfCanvas::line(double x1, double y1, double x2, double y2, double lineWidth, bool dashed) {
    cairo_set_line_width(cr_, lineWidth);
    if (dashed) {
        const double dash[] = {3, 2};
        cairo_set_dash(cr_, dash, 2, 0);
    }
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
    cairo_stroke(cr_);
    // The dash pattern stays in the context, so it is cleared to keep later boxes and lines solid.
    if (dashed) cairo_set_dash(cr_, nullptr, 0, 0);
}

void PdfCanvas::fill(double x, double y, double width, double height, double grey) {
    // Saving and restoring keeps the grey from replacing the colour set by color().
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_rectangle(cr_, x, y, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void PdfCanvas::color(double r, double g, double b) { cairo_set_source_rgb(cr_, r, g, b); }

void PdfCanvas::bars(const Code128& code, double x, double y, double module, double height) {
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    bool bar = true;
    // Widths alternate bar and space, starting with a bar: 2, 1, 3 with a module of 1 paints from
    // 0 to 2 and from 3 to 6. The bars are black whatever color() has set.
    for (int w : code.widths) {
        if (bar) cairo_rectangle(cr_, x, y, w * module, height);
        x += w * module;
        bar = !bar;
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void PdfCanvas::qr(const QrMatrix& matrix, double x, double y, double side) {
    if (matrix.size == 0) return;
    // A matrix of 25 modules in a side of 50 gives modules of 2 points. The matrix has no quiet
    // zone, so the caller must leave that margin around the square.
    const double module = side / matrix.size;
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    // Runs of dark modules along a row as one rectangle: fewer, joined
    // shapes, with no hairline gaps between neighbours.
    for (int row = 0; row < matrix.size; ++row) {
        int col = 0;
        while (col < matrix.size) {
            if (!matrix.at(col, row)) {
                ++col;
                continue;
            }
            int end = col;
            while (end < matrix.size && matrix.at(end, row)) ++end;
            cairo_rectangle(cr_, x + col * module, y + row * module, (end - col) * module, module);
            col = end;
        }
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
}

}  // namespace mervana::service
