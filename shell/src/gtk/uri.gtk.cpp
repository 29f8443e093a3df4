// The URI parser under shell::url: GLib's GUri.

#include <glib.h>

#include "../uri_split.hpp"

namespace shell::detail {

namespace {

// Percent-encoded parts kept as written (relaxed: a stray "%" stays, as a browser keeps it); the
// scheme's normalisation gives http(s) an empty path "/" and their default port.
constexpr auto parse_flags =
    static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_SCHEME_NORMALIZE);

std::optional<std::string> text_of(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

}  // namespace

std::optional<uri_split> split_uri(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), parse_flags, nullptr);
  if (!uri) return std::nullopt;
  uri_split out;
  out.scheme = g_uri_get_scheme(uri);
  out.userinfo = text_of(g_uri_get_userinfo(uri)).value_or("");
  const char* host = g_uri_get_host(uri);
  out.has_host = host != nullptr;
  out.host = host ? host : "";
  out.port = g_uri_get_port(uri);
  out.path = g_uri_get_path(uri);
  out.query = text_of(g_uri_get_query(uri));
  out.fragment = text_of(g_uri_get_fragment(uri));
  g_uri_unref(uri);
  return out;
}

std::optional<std::string> join_uri(const url& u) {
  std::string host = u.host;
  if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);  // GLib adds them
  const bool authority = !host.empty() || !u.userinfo.empty() || u.scheme == "file";
  // GLib refuses to write such a path without an authority, which would change what it means.
  if (!authority && u.path.starts_with("//")) return std::nullopt;
  gchar* joined =
      g_uri_join(parse_flags, u.scheme.c_str(), u.userinfo.empty() ? nullptr : u.userinfo.c_str(),
                 authority ? host.c_str() : nullptr, u.port, u.path.c_str(),
                 u.query ? u.query->c_str() : nullptr, u.fragment ? u.fragment->c_str() : nullptr);
  if (!joined) return std::nullopt;
  std::string out(joined);
  g_free(joined);
  return out;
}

}  // namespace shell::detail
