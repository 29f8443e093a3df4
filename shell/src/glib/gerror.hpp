/*
 * Turns a GLib error into the shell's own error type. kind_of picks the kind, from_gerror adds the
 * text, and fail_gerror wraps both as a failed result and frees the GError.
 */
#pragma once

// GLib's errors as the shell's: the kind read from the error's domain and code, the message kept.

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail {

// Null, an unlisted code and an unlisted domain all give `failed`, so callers always get a usable
// kind.
inline error_kind kind_of(const GError* e) {
  if (!e) return error_kind::failed;
  // The domain is compared first because code numbers repeat between domains and mean something
  // only within their own.
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_NOT_FOUND:
        return error_kind::not_found;
      case G_IO_ERROR_PERMISSION_DENIED:
        return error_kind::refused;
      case G_IO_ERROR_INVALID_ARGUMENT:
      case G_IO_ERROR_INVALID_FILENAME:
      case G_IO_ERROR_FILENAME_TOO_LONG:
        return error_kind::invalid_argument;
      case G_IO_ERROR_NOT_SUPPORTED:
      case G_IO_ERROR_DBUS_ERROR:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return error_kind::unavailable;
      default:
        return error_kind::failed;
    }
  }
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NOT_SUPPORTED:
        return error_kind::unavailable;
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return error_kind::refused;
      case G_DBUS_ERROR_INVALID_ARGS:
        return error_kind::invalid_argument;
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      case G_DBUS_ERROR_UNKNOWN_PROPERTY:
        return error_kind::not_found;
      default:
        return error_kind::failed;
    }
  }
  if (e->domain == G_FILE_ERROR) {
    switch (e->code) {
      case G_FILE_ERROR_NOENT:
        return error_kind::not_found;
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
        return error_kind::refused;
      case G_FILE_ERROR_NAMETOOLONG:
      case G_FILE_ERROR_INVAL:
        return error_kind::invalid_argument;
      default:
        return error_kind::failed;
    }
  }
  return error_kind::failed;
}

// The error as the shell's, its message after `what` ("what: message"), or the message alone.
inline error from_gerror(const GError* e, std::string_view what = {}) {
  // With `what` "cannot read" and the message "No such file", the result is "cannot read: No such
  // file". A null error or message gives "unknown error" in its place.
  std::string message(what);
  if (!message.empty()) message += ": ";
  message += e && e->message ? e->message : "unknown error";
  return error{std::move(message), kind_of(e)};
}

// The same as a failed result, freeing the GError.
inline std::unexpected<error> fail_gerror(GError* e, std::string_view what = {}) {
  // Built before the free, while the message text still exists; the result holds its own copy.
  auto out = from_gerror(e, what);
  // g_error_free does not accept null, while this function does.
  if (e) g_error_free(e);
  return std::unexpected(std::move(out));
}

}  // namespace shell::detail
