// What a page may hand to the desktop's default handler, and in what form it is handed on.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/opener.hpp"

namespace {

struct openable_case {
  const char* in;
  std::optional<std::string> out;  // none: refused
};

TEST(Openable, MailAndPhoneAddressesLoseTheirAttachments) {
  const openable_case rows[] = {
      // The parameters mail programs attach files by, in any letter case, spelling or place.
      {"mailto:player@example.org?subject=hi&attach=/etc/passwd&attachment=/etc/shadow",
       "mailto:player@example.org?subject=hi"},
      {"mailto:player@example.org?attach=/etc/passwd", "mailto:player@example.org"},
      {"mailto:player@example.org?ATTACH=a&Attachment=b&body=x", "mailto:player@example.org?body=x"},
      {"mailto:player@example.org?%61ttach=/etc/passwd&cc=c@example.org",
       "mailto:player@example.org?cc=c@example.org"},
      {"mailto:player@example.org?attach+=/x&to=b@example.org", "mailto:player@example.org?to=b@example.org"},
      {"mailto:player@example.org?attach", "mailto:player@example.org"},
      // Pairs split at ";" as well as "&"; the separators that stay are kept as written.
      {"mailto:player@example.org?subject=a;attach=/etc/passwd;body=b",
       "mailto:player@example.org?subject=a;body=b"},
      {"mailto:player@example.org?subject=a&attachment=/x;body=b",
       "mailto:player@example.org?subject=a;body=b"},
      {"tel:+15551234?attach=/etc/passwd", "tel:+15551234"},
      // Everything else stays exactly as it was, encoding and look-alike names included.
      {"mailto:help@korvane.com?subject=login", "mailto:help@korvane.com?subject=login"},
      {"mailto:a@b.example?subject=%26x%20y&body=line+one&attached=1&xattach=2",
       "mailto:a@b.example?subject=%26x%20y&body=line+one&attached=1&xattach=2"},
      {"mailto:a@b.example?subject=x&&body=y#attach=1", "mailto:a@b.example?subject=x&&body=y#attach=1"},
      {"tel:+15551234", "tel:+15551234"},
      {"https://www.korvane.com/service/?attach=1", "https://www.korvane.com/service/?attach=1"},
      // Refused as before.
      {"mailto:", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    auto got = shell::check_openable(row.in);
    if (!row.out) {
      EXPECT_FALSE(got.has_value()) << *got;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, *row.out);
  }
}

}  // namespace
