// The canvas on Cairo's image, SVG and PDF surfaces, its text through Pango.
#include "picture/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace kuvo::picture {
namespace {

// The suite's font: DejaVu Sans is on every Debian desktop (fonts-dejavu-core); fontconfig puts
// the nearest sans-serif face in its place where it is missing.
constexpr const char* kFamily = "DejaVu Sans";
// A PDF page's points per pixel at 96 pixels per inch.
constexpr double kPointsPerPixel = 0.75;

// Cairo calls this repeatedly with the next piece of the file. The closure is the address of
// Impl::bytes, which holds still when a Canvas is moved, because only the pointer to the Impl
// moves.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo takes this colour with its alpha not multiplied in, unlike the pixels that Draw writes.
void SetColour(cairo_t* cr, Colour c) {
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

// Pango takes UTF-8 only: bytes that are none (a card's directory named in another encoding)
// are shown as replacement characters rather than refused.
std::string ValidText(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string s(valid);
  g_free(valid);
  return s;
}

}  // namespace

std::optional<Format> FormatOf(const std::filesystem::path& file) {
  // The extension includes its dot, and a file named just ".png" has none, so it gives no format.
  std::string ext = file.extension().string();
  // Makes "PLOT.PNG" count as PNG. The cast to unsigned char is needed because std::tolower is
  // undefined for negative values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return Format::kPng;
  if (ext == ".svg") return Format::kSvg;
  if (ext == ".pdf") return Format::kPdf;
  return std::nullopt;
}

// Save cuts the dot off with substr(1) for its message, so each extension must start with one.
const char* ExtensionOf(Format format) {
  switch (format) {
    case Format::kPng:
      return ".png";
    case Format::kSvg:
      return ".svg";
    case Format::kPdf:
      return ".pdf";
  }
  return "";
}

struct Canvas::Impl {
  Format format;
  double width, height;
  std::string bytes;  // what the SVG and PDF surfaces write as they go
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* pango = nullptr;
  std::vector<DrawnText> texts;
  // Calls of Clip not yet undone; each stands for one cairo_save on the context.
  int clips = 0;
  // Set by the first Finish, whether it succeeds or not; from then on PixelAt and Finish refuse.
  bool finished = false;

  // Destroying an unfinished SVG or PDF surface can still write to `bytes`. That works because
  // members outlive the destructor's body.
  ~Impl() {
    if (pango) g_object_unref(pango);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  // The text laid out in the font; the caller unrefs it.
  PangoLayout* Layout(const std::string& text, const Font& font, double wrapWidth) const {
    PangoLayout* layout = pango_layout_new(pango);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFamily);
    // An absolute size is in the canvas's own pixels rather than points, so text keeps its
    // proportion to the drawing in each format.
    pango_font_description_set_absolute_size(d, font.Size * PANGO_SCALE);
    pango_font_description_set_weight(d, font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    if (wrapWidth > 0) {
      pango_layout_set_width(layout, static_cast<int>(wrapWidth * PANGO_SCALE));
      // Breaks between words, and inside a word only where it is too wide for a line by itself.
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
  }
};

Canvas::Canvas(Format format, double width, double height, Colour background)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.format = format;
  // Whole pixels, at least one: 640.6 becomes 641, and 0 becomes 1.
  m.width = std::max(1.0, std::round(width));
  m.height = std::max(1.0, std::round(height));
  switch (format) {
    case Format::kPng:
      // This format has no alpha, so the PNG is opaque whatever the background's alpha.
      m.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(m.width),
                                             static_cast<int>(m.height));
      break;
    case Format::kSvg:
      m.surface = cairo_svg_surface_create_for_stream(AppendBytes, &m.bytes, m.width, m.height);
      cairo_svg_surface_set_document_unit(m.surface, CAIRO_SVG_UNIT_PX);
      break;
    case Format::kPdf:
      // A width of 800 pixels makes a page 600 points wide. The matching cairo_scale below lets
      // the drawing methods work in pixels here too.
      m.surface = cairo_pdf_surface_create_for_stream(
          AppendBytes, &m.bytes, m.width * kPointsPerPixel, m.height * kPointsPerPixel);
      cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_CREATOR, "kuvo");
      break;
  }
  m.cr = cairo_create(m.surface);
  if (format == Format::kPdf) cairo_scale(m.cr, kPointsPerPixel, kPointsPerPixel);
  SetColour(m.cr, background);
  cairo_paint(m.cr);
  cairo_set_line_join(m.cr, CAIRO_LINE_JOIN_ROUND);

  // Text is measured once for every format: unhinted metrics, glyphs where the layout puts them.
  m.pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(m.pango, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(m.pango, FALSE);
}

// Defaulted here, where Impl is complete, as its unique_ptr requires. A moved-from canvas has no
// Impl: it may only be destroyed or assigned to.
Canvas::~Canvas() = default;
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;

Format Canvas::What() const {
  return impl_->format;
}
double Canvas::Width() const {
  return impl_->width;
}
double Canvas::Height() const {
  return impl_->height;
}
const std::vector<DrawnText>& Canvas::Texts() const {
  return impl_->texts;
}

std::optional<Colour> Canvas::PixelAt(int x, int y) const {
  const Impl& m = *impl_;
  if (m.format != Format::kPng || m.finished || x < 0 || y < 0 || x >= m.width || y >= m.height) {
    return std::nullopt;
  }
  // Drawing that Cairo still holds back must reach the memory before it is read directly.
  cairo_surface_flush(m.surface);
  const unsigned char* data = cairo_image_surface_get_data(m.surface);
  const int stride = cairo_image_surface_get_stride(m.surface);
  // The stride is in bytes and may exceed the row's pixels, so the row is found before the cast. A
  // pixel is one native 32-bit number: 0x00FF8000 is red 255, green 128, blue 0.
  const uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
  return Colour{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                static_cast<uint8_t>(p)};
}

void Canvas::Fill(const Box& box, Colour colour) {
  cairo_t* cr = impl_->cr;
  SetColour(cr, colour);
  cairo_rectangle(cr, box.X, box.Y, box.W, box.H);
  cairo_fill(cr);
}

void Canvas::Frame(const Box& box, const Pen& pen) {
  // A stroke is centred on its path, so the path is moved inward by half the width to keep the
  // frame within the box: a 2 pixel pen at edge 10 runs along 11 and covers 10 to 12.
  const double h = pen.Width / 2;
  const Point corners[] = {{box.X + h, box.Y + h},
                           {box.Right() - h, box.Y + h},
                           {box.Right() - h, box.Bottom() - h},
                           {box.X + h, box.Bottom() - h},
                           {box.X + h, box.Y + h}};
  Lines(corners, pen);
}

void Canvas::Lines(std::span<const Point> points, const Pen& pen) {
  cairo_t* cr = impl_->cr;
  cairo_new_path(cr);
  bool down = false;
  for (const Point& p : points) {
    // A NaN lifts the pen, so a gap in the data stays a gap: A, B, NaN, C, D draws A to B and C to
    // D.
    if (std::isnan(p.X) || std::isnan(p.Y)) {
      down = false;
    } else if (down) {
      cairo_line_to(cr, p.X, p.Y);
    } else {
      cairo_move_to(cr, p.X, p.Y);
      down = true;
    }
  }
  // The halo is a wider white line under the ink: width 1.5 with halo 2 gives 5.5. It is solid
  // even for a dashed pen, and the path is preserved for the second stroke.
  if (pen.Halo > 0) {
    SetColour(cr, kWhite);
    cairo_set_line_width(cr, pen.Width + 2 * pen.Halo);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke_preserve(cr);
  }
  SetColour(cr, pen.Ink);
  cairo_set_line_width(cr, pen.Width);
  // With no dashes the count is 0, which means a solid line to Cairo.
  cairo_set_dash(cr, pen.Dashes.data(), static_cast<int>(pen.Dashes.size()), 0);
  if (pen.Sharp) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_stroke(cr);
  // The context keeps its settings between calls, so a sharp or dashed pen must not carry over to
  // what is drawn next.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void Canvas::Draw(const Cells& cells, const Box& box) {
  if (cells.Columns <= 0 || cells.Rows <= 0 || box.W <= 0 || box.H <= 0) return;
  // A vector file's viewer may smooth an image it stretches: there each cell is drawn as a
  // block of pixels about its size, so only the blocks' edges can blur.
  int kx = 1, ky = 1;
  if (impl_->format != Format::kPng) {
    // 40 columns over 300 pixels are 7.5 each, so a cell becomes 8 pixels wide and the image 320.
    // The limit of 64 bounds the image's memory when cells are large.
    kx = std::clamp(static_cast<int>(std::ceil(box.W / cells.Columns)), 1, 64);
    ky = std::clamp(static_cast<int>(std::ceil(box.H / cells.Rows)), 1, 64);
  }
  const int w = cells.Columns * kx, h = cells.Rows * ky;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // The colours are read row by row from the top, so there must be at least Rows * Columns of
      // them. The divisions map a pixel back to its cell.
      const Colour& c = cells.Colours[static_cast<size_t>(y / ky) * cells.Columns + x / kx];
      // Premultiplied by alpha, as Cairo keeps it.
      auto pre = [&](uint8_t v) { return static_cast<uint32_t>(v * c.A / 255); };
      // With alpha 128, a red of 200 is stored as 200 * 128 / 255 = 100.
      row[x] = static_cast<uint32_t>(c.A) << 24 | pre(c.R) << 16 | pre(c.G) << 8 | pre(c.B);
    }
  }
  // Cairo must be told that the pixels were changed behind its back, or it may use an older copy.
  cairo_surface_mark_dirty(image);
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_rectangle(cr, box.X, box.Y, box.W, box.H);
  cairo_clip(cr);
  cairo_translate(cr, box.X, box.Y);
  // Stretches the image's w by h pixels to exactly the box, whatever the block size chosen above.
  cairo_scale(cr, box.W / w, box.H / h);
  cairo_set_source_surface(cr, image, 0, 0);
  // Without this filter Cairo would blend neighbouring cells when scaling.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

Box Canvas::Measure(std::string_view text, const Font& font, double wrapWidth) const {
  // Goes through the same ValidText and Layout as Text, so the measured size is the size drawn.
  PangoLayout* layout = impl_->Layout(ValidText(text), font, wrapWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return {0, 0, static_cast<double>(logical.width) / PANGO_SCALE,
          static_cast<double>(logical.height) / PANGO_SCALE};
}

Box Canvas::Text(std::string_view text, Point at, Anchor anchor, const Font& font, Colour ink,
                 double wrapWidth, bool upward) {
  const std::string valid = ValidText(text);
  PangoLayout* layout = impl_->Layout(valid, font, wrapWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  const double w = static_cast<double>(logical.width) / PANGO_SCALE;
  const double h = static_cast<double>(logical.height) / PANGO_SCALE;
  // Text running upward takes its line height as the box's width and its length as the height.
  Box box{0, 0, upward ? h : w, upward ? w : h};
  const int a = static_cast<int>(anchor);
  // Relies on the order of Anchor's values: three to a row, left to right, then top to bottom. The
  // remainder picks none, half or all of the width, the quotient the same of the height.
  box.X = at.X - box.W * (a % 3) / 2.0;
  box.Y = at.Y - box.H * (a / 3) / 2.0;

  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  if (upward) {
    // Turned a quarter counterclockwise about the box's lower left corner, the text runs up from
    // there and fills the box.
    cairo_translate(cr, box.X, box.Bottom());
    cairo_rotate(cr, -std::numbers::pi / 2);
  } else {
    cairo_translate(cr, box.X, box.Y);
  }
  // The layout's logical rectangle need not start at 0, so its offset is taken out to make the
  // drawn text match the returned box.
  cairo_move_to(cr, -static_cast<double>(logical.x) / PANGO_SCALE,
                -static_cast<double>(logical.y) / PANGO_SCALE);
  SetColour(cr, ink);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
  // Recorded as drawn, after ValidText, and even where a clip hides it.
  impl_->texts.push_back({valid, box, ink});
  return box;
}

void Canvas::Clip(const Box& box) {
  cairo_t* cr = impl_->cr;
  // The save nests: an inner clip narrows the outer one, and Unclip returns to the state before
  // its own Clip.
  cairo_save(cr);
  cairo_rectangle(cr, box.X, box.Y, box.W, box.H);
  cairo_clip(cr);
  ++impl_->clips;
}

void Canvas::Unclip() {
  // A restore without a save would put the context into a lasting error, so a surplus call does
  // nothing.
  if (impl_->clips == 0) return;
  cairo_restore(impl_->cr);
  --impl_->clips;
}

bool Canvas::Finish(std::string& bytes, std::string& error) {
  Impl& m = *impl_;
  if (m.finished) {
    error = "the picture was finished before";
    return false;
  }
  // Set before anything can fail, so a failed Finish cannot be repeated either.
  m.finished = true;
  while (m.clips > 0) Unclip();
  // Cairo keeps the first error on the context and ignores later drawing, so this one check covers
  // the drawing calls before it.
  cairo_status_t status = cairo_status(m.cr);
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(m.surface);
    if (m.format == Format::kPng) {
      status = cairo_surface_write_to_png_stream(m.surface, AppendBytes, &m.bytes);
    } else {
      // The SVG and PDF surfaces write their closing part only now; before this, `bytes` is not a
      // whole file.
      cairo_surface_finish(m.surface);
      status = cairo_surface_status(m.surface);
    }
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    error = cairo_status_to_string(status);
    return false;
  }
  bytes = std::move(m.bytes);
  m.bytes.clear();
  return true;
}

bool Save(Canvas& canvas, const std::filesystem::path& file, std::string& error) {
  // Checked before Finish, so after a wrong name the canvas can still be saved under another. An
  // unknown extension has no format and is refused here too.
  if (FormatOf(file) != canvas.What()) {
    error = "the picture is drawn as " + std::string(ExtensionOf(canvas.What())).substr(1) +
            ", not as the file's name asks";
    return false;
  }
  std::string bytes;
  // The picture is completed in memory before the file is opened, so a failed drawing does not
  // empty an existing file.
  if (!canvas.Finish(bytes, error)) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The flush brings out write errors, such as a full disk, while they can still be reported; the
  // stream's destructor would drop them.
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      !out.flush()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kuvo::picture
