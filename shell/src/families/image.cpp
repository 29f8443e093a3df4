// The "image" family: images held by the host under numeric ids, made from raw RGBA pixels, encoded
// bytes or a file in the application's data directory (opened once, following no link, and never
// from a folder the web content can write), and released through "resources|close".
// Decoding runs on the application's workers, at most four at once, with caps on input size and
// dimensions; only PNG, JPEG and ICO bytes, told by their signature, reach the backend's decoder.
// Pixels travel as base64 text, and an answer that would pass the message limit is refused. Each
// application's image family holds its own images.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bridge/call.hpp"
#include "bridge/encoding.hpp"
#include "bridge/envelope.hpp"
#include "bridge/family.hpp"
#include "core/app_state.hpp"
#include "families/image.hpp"
#include "families/path.hpp"
#include "families/path_rules.hpp"
#include "images/image_format.hpp"
#include "platform/desktop.hpp"

namespace shell::detail {

namespace {

using json = nlohmann::json;

constexpr std::size_t max_input_bytes = 16 * 1024 * 1024;
constexpr int max_side = 4096;
// Pixels held at once, over all images: 128 MiB, two images of the largest size or two thousand
// 128 x 128 icons; a game's tray and menu icons need far less.
constexpr std::size_t max_held_bytes = 2 * std::size_t(max_side) * max_side * 4;

// Decodes queued or running at once; each holds its input until done. The pool grows to eight
// workers and only the application's own tasks wait on the player there, so decodes always find
// workers.
constexpr int max_decoding = 4;

// Only the formats the signature accepts reach the decoder. Worker thread.
result<rgba_image> decode(const std::vector<std::uint8_t>& bytes) {
  auto format = sniff_image_format(bytes);
  if (!format) return std::unexpected(format.error());
  return platform::decode_image(bytes, *format, max_side);
}

// Bytes as base64 text (how the page module sends them) or as a list of numbers.
result<std::vector<std::uint8_t>> bytes_of(const json& v, std::size_t cap) {
  auto too_many = [cap] { return fail(error_kind::refused, "more than " + std::to_string(cap) + " bytes"); };
  if (v.is_string()) {
    const auto& text = v.get_ref<const std::string&>();
    auto out = base64_decode(text);
    if (!out) return fail(error_kind::invalid_argument, "expected base64 text or a list of bytes");
    if (out->size() > cap) return too_many();
    return std::move(*out);
  }
  if (!v.is_array()) return fail(error_kind::invalid_argument, "expected base64 text or a list of bytes");
  if (v.size() > cap) return too_many();
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& b : v) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail(error_kind::invalid_argument, "expected a list of bytes (0 to 255)");
    out.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

result<std::uint32_t> rid_arg(const invocation& inv) {
  auto rid = inv.int_arg("rid");
  if (!rid) return std::unexpected(rid.error());
  if (*rid <= 0 || *rid > UINT32_MAX)
    return fail(error_kind::invalid_argument, invalid_argument(inv.key(), "rid", "not an image id"));
  return static_cast<std::uint32_t>(*rid);
}

std::unexpected<error> bad_arg(const invocation& inv, std::string_view name, const error& why) {
  return fail(why.kind, invalid_argument(inv.key(), name, why.message));
}

result<std::shared_ptr<const rgba_image>> image_arg(const image_family& f, const invocation& inv) {
  auto rid = rid_arg(inv);
  if (!rid) return std::unexpected(rid.error());
  auto image = f.held(*rid, owner_of(inv));
  if (!image) return fail(error_kind::not_found, "no image has the id " + std::to_string(*rid));
  return image;
}

reply make(image_family& f, invocation& inv) {
  auto width = inv.int_arg("width");
  if (!width) return std::move(width).error();
  auto height = inv.int_arg("height");
  if (!height) return std::move(height).error();
  if (*width < 1 || *width > max_side || *height < 1 || *height > max_side)
    return bad_arg(inv, "width", {"width and height must be 1 to 4096 pixels", error_kind::invalid_argument});
  auto it = inv.args().find("rgba");
  if (it == inv.args().end())
    return bad_arg(inv, "rgba", {"missing required key", error_kind::invalid_argument});
  auto want = std::size_t(*width) * std::size_t(*height) * 4;
  auto bytes = bytes_of(*it, want);
  if (!bytes) return bad_arg(inv, "rgba", bytes.error());
  if (bytes->size() != want)
    return bad_arg(inv, "rgba", {"expected width x height x 4 bytes", error_kind::invalid_argument});
  rgba_image image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                   std::move(*bytes)};
  return f.hold(owner_of(inv), std::move(image));
}

// Decodes on a worker what `read` gives there and answers with the new image's id.
template <class Read>
reply decode_later(image_family& f, invocation& inv, Read read) {
  auto slot = std::make_shared<image_family::decode_slot>(f, detail::app_state_of(inv.app()));
  if (!slot->taken()) return fail(error_kind::refused, "too many images are being decoded; try again later");
  auto call = std::make_shared<invocation>(std::move(inv));
  call->app().spawn([&f, call, slot, read = std::move(read)]() mutable {
    auto bytes = read(*call);
    if (!bytes) return reply(std::move(bytes).error()).deliver(*call);
    auto image = decode(*bytes);
    if (!image) return reply(std::move(image).error()).deliver(*call);
    reply(f.hold(owner_of(*call), std::move(*image))).deliver(*call);
  });
  return deferred;
}

reply from_bytes(image_family& f, invocation& inv) {
  auto it = inv.args().find("bytes");
  if (it == inv.args().end())
    return bad_arg(inv, "bytes", {"missing required key", error_kind::invalid_argument});
  auto bytes = bytes_of(*it, max_input_bytes);
  if (!bytes) return bad_arg(inv, "bytes", bytes.error());
  return decode_later(f, inv, [bytes = std::move(*bytes)](const invocation&) mutable {
    return result<std::vector<std::uint8_t>>(std::move(bytes));
  });
}

reply from_path(image_family& f, invocation& inv) {
  auto path = inv.string_arg("path");
  if (!path) return std::move(path).error();
  auto root = paths::base_directory("appData", platform::current_user_dirs(), inv.app().config().identifier);
  if (!root) return std::move(root).error();
  return decode_later(
      f, inv,
      [root = *root, path = *path,
       closed = platform::renderer_writable_folders(inv.app().config())](const invocation& call) {
        auto bytes = read_data_file(root, path, closed, max_input_bytes);
        if (!bytes) return result<std::vector<std::uint8_t>>(bad_arg(call, "path", bytes.error()));
        return bytes;
      });
}

// The pixels as base64 text, when that fits in one message; the page module turns it back into bytes.
reply rgba(image_family& f, invocation& inv) {
  auto image = image_arg(f, inv);
  if (!image) return std::move(image).error();
  const auto& pixels = (*image)->rgba;
  const std::size_t text_bytes = (pixels.size() + 2) / 3 * 4 + 2;
  if (text_bytes > max_message_bytes)
    return fail(error_kind::refused,
                "the image's " + std::to_string(pixels.size()) +
                    " bytes of pixels do not fit in one answer: the limit is 8 MiB (about " +
                    std::to_string(max_message_bytes / 4 * 3 / 4) + " pixels)");
  return base64_encode(pixels);
}

reply size(image_family& f, invocation& inv) {
  auto image = image_arg(f, inv);
  if (!image) return std::move(image).error();
  return json{{"width", (*image)->width}, {"height", (*image)->height}};
}

const command<image_family> commands[] = {
    {"from_bytes", from_bytes}, {"from_path", from_path}, {"new", make}, {"rgba", rgba}, {"size", size},
};

}  // namespace

bool image_family::handle(invocation& inv) {
  return dispatch<image_family>(*this, commands, inv);
}

image_family::decode_slot::decode_slot(image_family& f, std::shared_ptr<const void> owner)
    : owner_(std::move(owner)) {
  if (f.decoding_.fetch_add(1) < max_decoding) {
    family_ = &f;
  } else {
    f.decoding_.fetch_sub(1);
  }
}

image_family::decode_slot::~decode_slot() {
  if (family_) family_->decoding_.fetch_sub(1);
}

bool image_family::drop(std::uint32_t id, const document_ref& owner, bool charge, bool forget) {
  document_table::token token = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = held_.find(id);
    if (it == held_.end() || it->second.owner != owner || !it->second.image != charge) return false;
    held_bytes_ -= it->second.bytes;
    token = it->second.token;
    held_.erase(it);
  }
  if (forget) documents_.forget(token);
  return true;
}

// Any thread: decoding ends on a worker, perhaps after the document has gone, when the table
// refuses it.
result<std::uint32_t> image_family::keep(const document_ref& owner, std::shared_ptr<const rgba_image> image,
                                         std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (held_bytes_ + bytes > max_held_bytes)
    return fail(error_kind::refused, "the images held take too much memory; close some first");
  auto id = numbers_.next();
  const bool charge = !image;
  // The release takes the store's lock: it runs when the document ends, never under this lock. The
  // table and the family are the same application's, so the family outlives every release it runs.
  auto token =
      documents_.add(owner, page_thing::image, [this, id, owner, charge] { drop(id, owner, charge, false); });
  if (!token) return std::unexpected(token.error());
  held_bytes_ += bytes;
  held_.emplace(id, entry{std::move(image), bytes, owner, *token});
  return id;
}

result<std::uint32_t> image_family::hold(const document_ref& owner, rgba_image image) {
  const auto bytes = image.rgba.size();
  return keep(owner, std::make_shared<const rgba_image>(std::move(image)), bytes);
}

std::shared_ptr<const rgba_image> image_family::held(std::uint32_t rid, const document_ref& owner) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(rid);
  return it == held_.end() || it->second.owner != owner ? nullptr : it->second.image;
}

bool image_family::release(std::uint32_t rid, const document_ref& owner) {
  return drop(rid, owner, false, true);
}

result<std::uint32_t> image_family::charge(const document_ref& owner, std::size_t bytes) {
  return keep(owner, nullptr, bytes);
}

void image_family::release_charge(std::uint32_t id, const document_ref& owner) {
  drop(id, owner, true, true);
}

std::size_t image_family::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_bytes_;
}

result<std::vector<std::uint8_t>> read_data_file(const std::string& root, const std::string& path,
                                                 const std::vector<std::string>& closed,
                                                 std::size_t max_bytes) {
  auto outside = [] {
    return fail(error_kind::refused, "images are read only from the application's data directory");
  };
  if (path.find('\0') != std::string::npos) return fail(error_kind::invalid_argument, "the path holds a NUL");
  std::error_code ec;
  const auto written = paths::normalize(std::filesystem::absolute(root, ec).string());
  const auto real = std::filesystem::canonical(root, ec).string();
  // The folder as written, or as it really is when its own path holds a link.
  auto relative = paths::beneath(written, path);
  if (!relative && !real.empty()) relative = paths::beneath(real, path);
  if (!relative) return outside();
  if (real.empty()) return fail(error_kind::not_found, "the application's data directory does not exist");
  const auto sep = platform::platform_path_rules().sep();
  for (const auto& folder : closed) {
    auto inner = paths::beneath(written, folder);
    if (!inner && !real.empty()) inner = paths::beneath(real, folder);
    const bool all = paths::beneath(folder, written) || (!real.empty() && paths::beneath(folder, real));
    if (all || (inner && (*relative == *inner || relative->starts_with(*inner + std::string(sep)))))
      return fail(error_kind::refused, "images are not read from folders the web content can write");
  }
  auto bytes = platform::read_file_beneath(root, *relative, max_bytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().why) {
    case platform::beneath_failure::leaves:
      // A link inside leads out, or would after a swap: judged like the outside, wherever it leads.
      return outside();
    case platform::beneath_failure::missing:
      return fail(error_kind::not_found, "no such file: " + path);
    case platform::beneath_failure::not_a_file:
      return fail(error_kind::invalid_argument, "not a file: " + path);
    case platform::beneath_failure::too_large: {
      constexpr std::size_t mib = 1024 * 1024;
      return fail(error_kind::refused,
                  "the file is larger than " + (max_bytes % mib ? std::to_string(max_bytes) + " bytes"
                                                                : std::to_string(max_bytes / mib) + " MiB"));
    }
    case platform::beneath_failure::failed:
      break;
  }
  return fail("cannot read " + path + ": " + bytes.error().message);
}

}  // namespace shell::detail
