#pragma once

// The "image" family: the images one application's pages hold, by number, and what it reads from
// the application's data folder.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/documents.hpp"
#include "families/resources.hpp"
#include "shell/app.hpp"
#include "shell/error.hpp"

namespace shell::detail {

// Holds the images pages made and counts the pixels they keep elsewhere (a tray icon's picture)
// against the same caps. What a document holds goes when it ends. Any thread, under its lock.
class image_family final : public family {
 public:
  // `documents` and `numbers` are the application's, and outlive the family.
  image_family(document_table& documents, resource_numbers& numbers)
      : documents_(documents), numbers_(numbers) {}
  image_family(const image_family&) = delete;
  image_family& operator=(const image_family&) = delete;

  std::string_view name() const override { return "image"; }
  bool handle(invocation& inv) override;

  // The image `owner` holds under `rid`, or null.
  std::shared_ptr<const rgba_image> held(std::uint32_t rid, const document_ref& owner) const;
  // Holds `image` for `owner` and returns its number; refused past the memory cap, and for a
  // document that has ended (a decode that finished after a reload).
  result<std::uint32_t> hold(const document_ref& owner, rgba_image image);
  // Releases an image `owner` holds; false when it holds none under `rid`.
  bool release(std::uint32_t rid, const document_ref& owner);
  // Counts `bytes` of pixels `owner` keeps outside the store as one of its images, against the
  // same caps; its number for release_charge, which no page command can name.
  result<std::uint32_t> charge(const document_ref& owner, std::size_t bytes);
  void release_charge(std::uint32_t id, const document_ref& owner);
  // The bytes of pixels held and charged now.
  std::size_t held_bytes() const;

  // A place among the few decodes that run at once, taken for as long as it lives; it keeps
  // `owner`, what owns the family, alive as long.
  class decode_slot {
   public:
    decode_slot(image_family& f, std::shared_ptr<const void> owner);
    decode_slot(const decode_slot&) = delete;
    decode_slot& operator=(const decode_slot&) = delete;
    ~decode_slot();
    bool taken() const { return family_ != nullptr; }

   private:
    std::shared_ptr<const void> owner_;
    image_family* family_ = nullptr;
  };

 private:
  struct entry {
    std::shared_ptr<const rgba_image> image;  // null for a charge: pixels kept elsewhere, counted here
    std::size_t bytes = 0;
    document_ref owner;
    document_table::token token = 0;
  };
  result<std::uint32_t> keep(const document_ref& owner, std::shared_ptr<const rgba_image> image,
                             std::size_t bytes);
  bool drop(std::uint32_t id, const document_ref& owner, bool charge, bool forget);

  document_table& documents_;
  resource_numbers& numbers_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, entry> held_;  // guarded by mutex_
  std::size_t held_bytes_ = 0;           // guarded by mutex_
  std::atomic<int> decoding_{0};         // decodes queued or running
};

// The bytes of the file `path` (absolute, or relative to `root`) names inside the data folder
// `root`, at most `max_bytes`. Whatever lies outside `root` gets one failure, before anything there
// is looked at; so do the folders in `closed` (absolute) and what lies in them, and any path with a
// link on the way, wherever the link leads. The file is opened once, and what was opened is read.
// Any thread; blocking file work, for a worker.
result<std::vector<std::uint8_t>> read_data_file(const std::string& root, const std::string& path,
                                                 const std::vector<std::string>& closed,
                                                 std::size_t max_bytes);

}  // namespace shell::detail
