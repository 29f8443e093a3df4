// The "image" family: images held by the host under numeric ids, made from raw RGBA pixels, encoded
// bytes or a file in the application's data directory, and released through "resources|close".
// Decoding runs on a pool of its own, never behind tasks that wait on dialogs, with caps on input
// size and dimensions; only PNG, JPEG and ICO bytes, told by their signature, reach a decoder.
// Pixels travel as base64 text, and an answer that would pass the message limit is refused.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app_state.hpp"
#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "image_format.hpp"
#include "path.hpp"
#include "worker_pool.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

constexpr std::size_t max_input_bytes = 16 * 1024 * 1024;
constexpr int max_side = 4096;
// Pixels held at once, over all images: 128 MiB, two images of the largest size or two thousand
// 128 x 128 icons; a game's tray and menu icons need far less.
constexpr std::size_t max_held_bytes = 2 * std::size_t(max_side) * max_side * 4;

// Decodes queued or running at once; each holds its input until done.
constexpr int max_decoding = 4;
std::atomic<int> decoding{0};

// Decoders have workers of their own: tasks on the application's pool may wait for a long time
// (a dialog the player has not answered yet).
worker_pool& decoders() {
  static worker_pool pool(max_decoding);
  return pool;
}

// Counts one decode for as long as it lives.
struct decode_slot {
  bool taken = false;
  decode_slot() {
    if (decoding.fetch_add(1) < max_decoding) {
      taken = true;
    } else {
      decoding.fetch_sub(1);
    }
  }
  decode_slot(const decode_slot&) = delete;
  ~decode_slot() {
    if (taken) decoding.fetch_sub(1);
  }
};

struct held {
  std::shared_ptr<const rgba_image> image;  // null for a charge: pixels kept elsewhere, counted here
  std::size_t bytes = 0;
  document_ref owner;
  document_table::token token = 0;
};

struct image_store {
  std::mutex mutex;
  std::map<std::uint32_t, held> images;
  std::size_t held_bytes = 0;
};

image_store& store() {
  static image_store s;
  return s;
}

// Drops an image or a charge; `charge` says which one the caller means.
bool drop(std::uint32_t id, const document_ref& owner, document_table* table, bool charge) {
  auto& s = store();
  document_table::token token = 0;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.images.find(id);
    if (it == s.images.end() || it->second.owner != owner || !it->second.image != charge) return false;
    s.held_bytes -= it->second.bytes;
    token = it->second.token;
    s.images.erase(it);
  }
  if (table) table->forget(token);
  return true;
}

// Holds the image (or, without one, a charge of `bytes`) for `owner`; any thread (decoding ends on
// a worker, perhaps after the document has gone, when the table refuses it).
result<std::uint32_t> hold(app_state& st, const document_ref& owner, std::optional<rgba_image> image,
                           std::size_t bytes) {
  if (image) bytes = image->rgba.size();
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (s.held_bytes + bytes > max_held_bytes)
    return fail("the images held take too much memory; close some first");
  auto id = fresh_resource_id();
  const bool charge = !image;
  // The release takes the store's lock: it runs when the document ends, never under this lock.
  auto token =
      st.documents.add(owner, page_thing::image, [id, owner, charge] { drop(id, owner, nullptr, charge); });
  if (!token) return std::unexpected(token.error());
  s.held_bytes += bytes;
  std::shared_ptr<const rgba_image> pixels;
  if (image) pixels = std::make_shared<const rgba_image>(std::move(*image));
  s.images.emplace(id, held{std::move(pixels), bytes, owner, *token});
  return id;
}

result<std::uint32_t> keep(const invocation& inv, rgba_image image) {
  return hold(*inv.app().state(), owner_of(inv), std::move(image), 0);
}

std::shared_ptr<const rgba_image> find_image(std::uint32_t id, const document_ref& owner) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.images.find(id);
  return it == s.images.end() || it->second.owner != owner ? nullptr : it->second.image;
}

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

// Decodes PNG, JPEG and ICO with the loader their signature names; nothing else reaches a decoder.
// Worker thread.
result<rgba_image> decode(const std::vector<std::uint8_t>& bytes) {
  auto format = sniff_image_format(bytes);
  if (!format) return std::unexpected(format.error());
  GdkPixbufLoader* loader =
      gdk_pixbuf_loader_new_with_type(std::string(loader_name(*format)).c_str(), nullptr);
  if (!loader) return fail("this system cannot read " + std::string(loader_name(*format)) + " images");
  bool too_big = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, int w, int h, gpointer flag) {
                     if (w <= 0 || h <= 0 || w > max_side || h > max_side) *static_cast<bool*>(flag) = true;
                   }),
                   &too_big);
  GError* err = nullptr;
  constexpr std::size_t chunk = 64 * 1024;
  bool ok = true;
  for (std::size_t at = 0; ok && !too_big && at < bytes.size(); at += chunk)
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(chunk, bytes.size() - at), &err);
  // Closing reports a truncated image; after a refusal its answer does not matter.
  if (ok)
    ok = gdk_pixbuf_loader_close(loader, too_big ? nullptr : &err);
  else
    gdk_pixbuf_loader_close(loader, nullptr);
  std::string why = err ? err->message : "the bytes are not an image this program can read";
  if (err) g_error_free(err);
  if (too_big) {
    g_object_unref(loader);
    return fail("the image is larger than 4096 x 4096 pixels");
  }
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pb || gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_n_channels(pb) < 3) {
    g_object_unref(loader);
    return fail("cannot decode the image: " + why);
  }
  auto image = from_pixbuf(pb);
  g_object_unref(loader);
  return image;
}

bool base64_text(std::string_view s) {
  if (s.size() % 4 != 0) return false;
  auto data = s.substr(0, s.find_last_not_of('=') + 1);
  if (s.size() - data.size() > 2) return false;
  return std::all_of(data.begin(), data.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

// Bytes as base64 text (how the page module sends them) or as a list of numbers.
result<std::vector<std::uint8_t>> bytes_of(const json& v, std::size_t cap) {
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    if (!base64_text(text)) return fail("expected base64 text or a list of bytes");
    if (text.size() / 4 * 3 > cap + 2) return fail("more than " + std::to_string(cap) + " bytes");
    gsize size = 0;
    guchar* raw = g_base64_decode(text.c_str(), &size);
    std::vector<std::uint8_t> out(raw, raw + size);
    g_free(raw);
    if (out.size() > cap) return fail("more than " + std::to_string(cap) + " bytes");
    return out;
  }
  if (!v.is_array()) return fail("expected base64 text or a list of bytes");
  if (v.size() > cap) return fail("more than " + std::to_string(cap) + " bytes");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail("expected a list of bytes (0 to 255)");
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

bool within(const std::filesystem::path& p, const std::filesystem::path& root) {
  auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// The file `path` names if it lies inside `root` once both are canonical. Whatever lies outside gets
// one answer, before anything outside is looked at: whether a file exists there is not a page's to
// learn.
result<std::filesystem::path> inside(const std::filesystem::path& root, const std::string& path) {
  static const std::string outside = "images are read only from the application's data directory";
  std::error_code ec;
  const auto written_root = std::filesystem::absolute(root, ec).lexically_normal();
  auto base = std::filesystem::canonical(root, ec);
  std::filesystem::path p(path);
  if (p.is_relative()) p = written_root / p;
  p = p.lexically_normal();
  if (!within(p, written_root) && (base.empty() || !within(p, base))) return fail(outside);
  if (base.empty()) return fail("the application's data directory does not exist");
  // Links inside may lead out: judged by where they lead, whether or not that exists.
  auto real = std::filesystem::weakly_canonical(p, ec);
  if (ec || !within(real, base)) return fail(outside);
  if (!std::filesystem::exists(real, ec)) {
    // A dangling link: where it leads is not for a page to learn either.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(real, ec))) return fail(outside);
    return fail("no such file: " + path);
  }
  if (!std::filesystem::is_regular_file(real, ec)) return fail("not a file: " + path);
  return real;
}

result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return fail("cannot open " + p.string());
  std::vector<std::uint8_t> bytes;
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    if (bytes.size() > max_input_bytes) return fail("the file is larger than 16 MiB");
  }
  return bytes;
}

result<std::uint32_t> rid_arg(const invocation& inv) {
  auto rid = inv.int_arg("rid");
  if (!rid) return std::unexpected(rid.error());
  if (*rid <= 0 || *rid > UINT32_MAX) return fail(invalid_argument(inv.key(), "rid", "not an image id"));
  return static_cast<std::uint32_t>(*rid);
}

// The pixels as base64 text, when that fits in one message; the page module turns it back into bytes.
void answer_pixels(invocation& inv, const rgba_image& image) {
  const std::size_t text_bytes = (image.rgba.size() + 2) / 3 * 4 + 2;
  if (text_bytes > max_message_bytes)
    return inv.reject("the image's " + std::to_string(image.rgba.size()) +
                      " bytes of pixels do not fit in one answer: the limit is 8 MiB (about " +
                      std::to_string(max_message_bytes / 4 * 3 / 4) + " pixels)");
  gchar* text = g_base64_encode(image.rgba.data(), image.rgba.size());
  std::string pixels(text);
  g_free(text);
  inv.resolve(std::move(pixels));
}

void answer_id(invocation& inv, result<std::uint32_t> id) {
  if (!id) return inv.reject(id.error().message);
  inv.resolve(*id);
}

class image_family final : public plugin {
 public:
  std::string_view name() const override { return "image"; }

  bool handle(invocation& inv) override {
    const auto& cmd = inv.command();
    if (cmd == "new") {
      make(inv);
    } else if (cmd == "from_bytes") {
      auto it = inv.args().find("bytes");
      if (it == inv.args().end())
        return inv.reject(invalid_argument(inv.key(), "bytes", "missing required key")), true;
      auto bytes = bytes_of(*it, max_input_bytes);
      if (!bytes) return inv.reject(invalid_argument(inv.key(), "bytes", bytes.error().message)), true;
      auto slot = std::make_shared<decode_slot>();
      if (!slot->taken) return inv.reject("too many images are being decoded; try again later"), true;
      auto call = std::make_shared<invocation>(std::move(inv));
      decoders().spawn([call, slot, bytes = std::move(*bytes)] {
        auto image = decode(bytes);
        if (!image) return call->reject(image.error().message);
        answer_id(*call, keep(*call, std::move(*image)));
      });
    } else if (cmd == "from_path") {
      auto path = inv.string_arg("path");
      if (!path) return inv.reject(path.error().message), true;
      auto root = paths::base_directory("appData", paths::current_user_dirs(), inv.app().config().identifier);
      if (!root) return inv.reject(root.error().message), true;
      auto slot = std::make_shared<decode_slot>();
      if (!slot->taken) return inv.reject("too many images are being decoded; try again later"), true;
      auto call = std::make_shared<invocation>(std::move(inv));
      decoders().spawn([call, slot, root = *root, path = *path] {
        auto file = inside(root, path);
        if (!file) return call->reject(invalid_argument(call->key(), "path", file.error().message));
        auto bytes = read_file(*file);
        if (!bytes) return call->reject(bytes.error().message);
        auto image = decode(*bytes);
        if (!image) return call->reject(image.error().message);
        answer_id(*call, keep(*call, std::move(*image)));
      });
    } else if (cmd == "rgba" || cmd == "size") {
      auto rid = rid_arg(inv);
      if (!rid) return inv.reject(rid.error().message), true;
      auto image = find_image(*rid, owner_of(inv));
      if (!image) return inv.reject("no image has the id " + std::to_string(*rid)), true;
      if (cmd == "size") return inv.resolve({{"width", image->width}, {"height", image->height}}), true;
      answer_pixels(inv, *image);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void make(invocation& inv) {
    auto width = inv.int_arg("width");
    if (!width) return inv.reject(width.error().message);
    auto height = inv.int_arg("height");
    if (!height) return inv.reject(height.error().message);
    if (*width < 1 || *width > max_side || *height < 1 || *height > max_side)
      return inv.reject(invalid_argument(inv.key(), "width", "width and height must be 1 to 4096 pixels"));
    auto it = inv.args().find("rgba");
    if (it == inv.args().end())
      return inv.reject(invalid_argument(inv.key(), "rgba", "missing required key"));
    auto want = std::size_t(*width) * std::size_t(*height) * 4;
    auto bytes = bytes_of(*it, want);
    if (!bytes) return inv.reject(invalid_argument(inv.key(), "rgba", bytes.error().message));
    if (bytes->size() != want)
      return inv.reject(invalid_argument(inv.key(), "rgba", "expected width x height x 4 bytes"));
    rgba_image image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                     std::move(*bytes)};
    answer_id(inv, keep(inv, std::move(image)));
  }
};

}  // namespace

std::uint32_t fresh_resource_id() {
  static std::atomic<std::uint32_t> next{1};
  return next.fetch_add(1);
}

std::shared_ptr<const rgba_image> held_image(std::uint32_t rid, const document_ref& owner) {
  return find_image(rid, owner);
}

bool release_image(const app& a, std::uint32_t rid, const document_ref& owner) {
  return drop(rid, owner, &a.state()->documents, false);
}

result<std::uint32_t> charge_image(const app& a, const document_ref& owner, std::size_t bytes) {
  return hold(*a.state(), owner, std::nullopt, bytes);
}

void release_image_charge(const app& a, std::uint32_t id, const document_ref& owner) {
  drop(id, owner, &a.state()->documents, true);
}

plugin* image_family_instance() {
  static image_family instance;
  return &instance;
}

}  // namespace shell::detail
