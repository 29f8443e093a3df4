#pragma once

// COM plumbing of the stand-in runtime: reference-counted objects answering QueryInterface from a list
// of interfaces, an owning pointer, strings handed out the COM way, and the handler interfaces our
// declarations only name (their Invoke is all the runtime side calls).

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <utility>

#include "win32/webview2.hpp"

namespace standin {

using namespace shell::win32;

// Owns one reference.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit com_ptr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  com_ptr(const com_ptr& o) : com_ptr(o.p_) {}
  com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  com_ptr& operator=(com_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~com_ptr() {
    if (p_) p_->Release();
  }
  // Takes over a reference the caller owns (an object just made, with its count of one).
  static com_ptr adopt(T* p) {
    com_ptr r;
    r.p_ = p;
    return r;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands a new reference out through an out-parameter.
  HRESULT copy_to(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

// Counts every stand-in object alive, for the state report: one the client forgot to release shows.
std::atomic<long>& live_objects();

// An object implementing `Primary` (with its parent chain) and `Others`, with one reference at birth.
// QueryInterface answers IUnknown and whatever `find` gives (see `answer`), E_NOINTERFACE otherwise.
template <class Primary, class... Others>
class object : public Primary, public Others... {
 public:
  object() { live_objects().fetch_add(1); }
  object(const object&) = delete;
  object& operator=(const object&) = delete;
  virtual ~object() { live_objects().fetch_sub(1); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = IsEqualGUID(riid, IID_IUnknown) ? static_cast<IUnknown*>(static_cast<Primary*>(this)) : find(riid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual void* find(REFIID riid) = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// The pointer to `self` as the first of `Is` whose IID is riid, or null.
template <class... Is, class Self>
void* answer(Self* self, REFIID riid) {
  void* found = nullptr;
  ((found =
        found ? found : (IsEqualGUID(riid, Is::iid) ? static_cast<void*>(static_cast<Is*>(self)) : nullptr)),
   ...);
  return found;
}

// A copy the caller frees with CoTaskMemFree, as every LPWSTR* out-parameter is.
inline HRESULT out_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  *out = copy;
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return S_OK;
}

inline HRESULT out_bool(bool value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

inline std::wstring in_string(LPCWSTR text) {
  return text ? std::wstring(text) : std::wstring();
}

std::string utf8(const std::wstring& wide);
std::wstring wide(const std::string& text);

// Handlers our declarations name but do not declare: the runtime only calls their Invoke.
struct history_changed_handler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
using is_muted_changed_handler = history_changed_handler;
using window_close_requested_handler = history_changed_handler;
struct controller_changed_handler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
using zoom_factor_changed_handler = controller_changed_handler;
using focus_changed_handler = controller_changed_handler;

// ContentLoading's arguments: the interface is not among our declarations, so its object answers
// QueryInterface for IUnknown only; the handler gets it typed and calls its two methods.
struct content_loading_args_interface : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) = 0;
};
struct content_loading_handler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, content_loading_args_interface* args) = 0;
};

}  // namespace standin
