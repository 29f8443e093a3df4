#pragma once

// The little COM the WebView2 layer needs: an owning pointer, event handlers made from a function,
// and strings the engine hands over. Written against our own declarations (webview2.hpp), so that
// it builds on the build machine's stand-in COM types too.

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "win32/webview2.hpp"

namespace shell::win32 {

inline bool same_iid(const IID& a, const IID& b) {
  return std::memcmp(&a, &b, sizeof(IID)) == 0;
}

// Holds one reference.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Takes over a reference the caller owns (an out-parameter just filled).
  static com_ptr adopt(T* p) {
    com_ptr out;
    out.p_ = p;
    return out;
  }
  // Adds a reference of its own to a borrowed pointer.
  static com_ptr borrow(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  com_ptr(const com_ptr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  com_ptr& operator=(com_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~com_ptr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-parameter: drops what it held.
  T** put() {
    reset();
    return &p_;
  }

  // The newer interface U of the same object, or empty where the engine is older than U.
  template <class U>
  com_ptr<U> query() const {
    com_ptr<U> out;
    if (p_ && p_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put())) < 0) out.reset();
    return out;
  }

 private:
  T* p_ = nullptr;
};

// An engine string (CoTaskMemAlloc'ed, LPWSTR out-parameter), freed as it goes.
class engine_string {
 public:
  engine_string() = default;
  engine_string(const engine_string&) = delete;
  engine_string& operator=(const engine_string&) = delete;
  ~engine_string();
  LPWSTR* put() { return &text_; }
  // UTF-8; empty for none or text that is not UTF-16.
  std::string utf8() const;

 private:
  LPWSTR text_ = nullptr;
};

// UTF-16 text as the engine takes it.
using wide_string = std::basic_string<WCHAR>;

// UTF-8 to UTF-16 and back for the engine's strings; text that is not valid gives empty.
wide_string to_utf16(std::string_view text);
std::string from_utf16(const WCHAR* text);

template <class I, class Method = decltype(&I::Invoke)>
class handler;

// An event or completion handler: the engine calls Invoke, which calls the function. Reference
// counted as COM wants; made with one reference, for the caller to hand over.
template <class I, class... Args>
class handler<I, HRESULT (STDMETHODCALLTYPE I::*)(Args...)> final : public I {
 public:
  using function = std::function<HRESULT(Args...)>;

  static com_ptr<I> make(function fn) { return com_ptr<I>::adopt(new handler(std::move(fn))); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return static_cast<HRESULT>(0x80004003L);  // E_POINTER
    if (same_iid(riid, IID_IUnknown) || same_iid(riid, I::iid)) {
      *object = static_cast<I*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return static_cast<HRESULT>(0x80004002L);  // E_NOINTERFACE
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // A handler the engine calls after its owner has gone does nothing.
    return fn_ ? fn_(args...) : 0;
  }

 private:
  explicit handler(function fn) : fn_(std::move(fn)) {}
  std::atomic<ULONG> refs_{1};
  function fn_;
};

template <class I>
using handler_function = typename handler<I>::function;

template <class I>
com_ptr<I> make_handler(handler_function<I> fn) {
  return handler<I>::make(std::move(fn));
}

}  // namespace shell::win32
