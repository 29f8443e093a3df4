// Image decoding with gdk-pixbuf: the loader of the format the signature named, and nothing else.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <string>

#include "glib/gerror.hpp"
#include "glib/gobject.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

// Shared by decode_image and its size-prepared handler: the limit goes in, the verdict comes out.
// It lives on decode_image's stack, so the loader is closed before that function returns.
struct size_check {
  int max_side;
  bool too_big = false;
};

// Expects 8-bit samples and at least three channels, which decode_image checks first.
rgba_image from_pixbuf(GdkPixbuf* pb) {
  rgba_image out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pb));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pb));
  int channels = gdk_pixbuf_get_n_channels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const guchar* pixels = gdk_pixbuf_read_pixels(pb);
  out.rgba.resize(std::size_t(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Rows may be padded, so each starts a whole stride after the last: three-channel pixels 5
    // wide fill 15 bytes, but the stride may be 16. The output has no padding.
    const guchar* row = pixels + std::size_t(y) * stride;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const guchar* p = row + std::size_t(x) * channels;
      auto* o = &out.rgba[(std::size_t(y) * out.width + x) * 4];
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
      o[3] = alpha ? p[3] : 255;
    }
  }
  return out;
}

}  // namespace

}  // namespace shell::detail

namespace shell::platform {
using namespace detail;

result<rgba_image> decode_image(std::span<const std::uint8_t> bytes, image_format format, int max_side) {
  const std::string name(loader_name(format));
  auto owned = adopt_object(gdk_pixbuf_loader_new_with_type(name.c_str(), nullptr));
  if (!owned) return fail(error_kind::unavailable, "this system cannot read " + name + " images");
  GdkPixbufLoader* raw = owned.get();
  // The size comes before any pixel: a refusal here decodes nothing.
  size_check size{max_side};
  g_signal_connect(raw, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, int w, int h, gpointer data) {
                     auto* check = static_cast<size_check*>(data);
                     // Each side is checked alone and may equal the limit: with 1024, 1024 x 1024
                     // passes and 1025 x 1 is refused.
                     if (w <= 0 || h <= 0 || w > check->max_side || h > check->max_side)
                       check->too_big = true;
                   }),
                   &size);
  // Set by one call at most: after a failed write, closing gets null, since GLib forbids
  // overwriting an error already set.
  GError* err = nullptr;
  constexpr std::size_t chunk = 64 * 1024;
  bool ok = true;
  // Feeding in pieces lets the size verdict stop the loop early; 150000 bytes go as 65536, 65536
  // and 18928.
  for (std::size_t at = 0; ok && !size.too_big && at < bytes.size(); at += chunk)
    ok = gdk_pixbuf_loader_write(raw, bytes.data() + at, std::min(chunk, bytes.size() - at), &err);
  // Closing reports a truncated image; after a refusal what it returns does not matter.
  if (ok)
    ok = gdk_pixbuf_loader_close(raw, size.too_big ? nullptr : &err);
  else
    gdk_pixbuf_loader_close(raw, nullptr);
  // Tested before ok, so a refusal for size wins over a decoding error.
  if (size.too_big) {
    if (err) g_error_free(err);
    const auto side = std::to_string(max_side);
    return fail(error_kind::refused, "the image is larger than " + side + " x " + side + " pixels");
  }
  // The loader owns this pixbuf; from_pixbuf copies the pixels out before the loader is released.
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(raw) : nullptr;
  if (!pb || gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_n_channels(pb) < 3) {
    auto why = err ? from_gerror(err, "cannot decode the image")
                   : error{"cannot decode the image: the bytes are not an image this program can read"};
    if (err) g_error_free(err);
    why.kind = error_kind::invalid_argument;
    return std::unexpected(std::move(why));
  }
  if (err) g_error_free(err);
  return from_pixbuf(pb);
}

}  // namespace shell::platform
