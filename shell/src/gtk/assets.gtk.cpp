// The shell's own URI scheme: built-in files served to the webview from memory.

#include <cstring>
#include <memory>

#include "assets/asset_server.hpp"
#include "glib/gobject.hpp"
#include "gtk/backend.hpp"

namespace shell::detail {
namespace {

using body_ptr = std::shared_ptr<const std::vector<std::uint8_t>>;

// The response stream reads straight from the cached bytes; the GBytes keeps them alive until
// WebKit has consumed the stream, even if the server is gone by then.
GBytes* bytes_for(const body_ptr& body) {
  auto* holder = new body_ptr(body);
  return g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<body_ptr*>(p); }, holder);
}

void respond(WebKitURISchemeRequest* request, int status, std::string_view reason, std::string_view mime,
             const body_ptr& body) {
  GBytes* bytes = bytes_for(body);
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes));
  auto owned = adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  WebKitURISchemeResponse* response = owned.get();
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), std::string(reason).c_str());
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The type above steers WebKit's loader; pages reading the response (fetch) see only headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<asset_server*>(data);
  // Built-in files are read-only: anything but GET and HEAD is refused before a lookup.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    static const auto refused = std::make_shared<const std::vector<std::uint8_t>>();
    respond(request, 405, "Method Not Allowed", "text/plain", refused);
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  asset_response r = server->get(uri ? uri : "");
  respond(request, r.status, r.reason, r.mime, r.body);
}

}  // namespace

void register_asset_scheme(app_state& s, WebKitWebContext* context) {
  const std::string& scheme = s.ctx.config.names.asset_scheme;
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new asset_server(scheme, s.ctx.assets),
                                         [](gpointer p) { delete static_cast<asset_server*>(p); });
  // Secure: built-in pages are a secure context and may be loaded from https pages without
  // mixed-content blocking. CORS-enabled: fetches across origins follow the CORS rules instead of
  // failing outright; responses carry no Access-Control-Allow-Origin, so other origins cannot read them.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::detail
