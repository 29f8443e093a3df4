#pragma once

// An owning handle for one reference to a GObject, so that a reference taken is dropped on every
// path out, members and early returns included.

#include <glib-object.h>

#include <memory>

namespace shell::detail {

struct gobject_unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using gobject_ptr = std::unique_ptr<T, gobject_unref>;

// Owns a reference the caller was given (a "transfer full" return value).
template <class T>
gobject_ptr<T> adopt_object(T* object) {
  return gobject_ptr<T>(object);
}

// Takes a reference of its own to an object the caller only borrows ("transfer none").
template <class T>
gobject_ptr<T> ref_object(T* object) {
  return gobject_ptr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace shell::detail
