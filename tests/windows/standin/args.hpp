#pragma once

// The event arguments the stand-in hands to the client's handlers, and the deferral some of them give.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "com.hpp"

namespace standin {

// What waits for the client's deferrals of one event's arguments: the deferrals may outlive them.
struct deferral_state {
  // Raised by take_deferral and lowered only by Complete. A deferral the client releases without
  // completing still counts, and `waiting` then never runs.
  int outstanding = 0;
  // One slot: empty until `then` finds deferrals outstanding, and emptied again as its function is
  // run.
  std::function<void()> waiting;
};

// Complete() runs what waited for the event's deferrals once the last of them completes, on the UI
// thread it is called on; a second Complete of the same deferral is refused.
class deferral final : public object<ICoreWebView2Deferral> {
 public:
  // Does not count itself: take_deferral has already raised `outstanding` for it. One made any
  // other way would take the count too low at Complete.
  explicit deferral(std::shared_ptr<deferral_state> state) : state_(std::move(state)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    // Without this, a client holding two deferrals could complete one of them twice, bring the
    // count from 2 to 0, and run `waiting` while the other was still open.
    if (completed_) return E_UNEXPECTED;
    completed_ = true;
    // The count can reach zero before `then` is called, when a handler completes its deferral
    // before returning. `waiting` is empty at that point, nothing runs here, and `then` runs its
    // function at once. Otherwise the function is moved out before the call, so the slot is
    // already empty while it runs, and what it captured is freed when it returns, not when the
    // client lets go of its last deferral.
    if (--state_->outstanding == 0 && state_->waiting) std::exchange(state_->waiting, nullptr)();
    return S_OK;
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2Deferral>(this, riid); }

 private:
  std::shared_ptr<deferral_state> state_;
  bool completed_ = false;
};

// What arguments with a deferral share: `then` runs at once, or when the deferrals taken complete.
class deferrable {
 public:
  // A null `out` is refused before the count goes up; otherwise the event would wait for a
  // deferral that nobody holds.
  HRESULT take_deferral(ICoreWebView2Deferral** out) {
    if (!out) return E_POINTER;
    ++state_->outstanding;
    *out = new deferral(state_);
    return S_OK;
  }
  // Call it once, after the handlers have had the arguments: a second call while deferrals are
  // open replaces the stored function. With two deferrals taken, `next` is stored at a count of 2,
  // the first Complete leaves 1 and runs nothing, and the second reaches 0 and runs it. With none
  // taken, `next` has run by the time this returns.
  void then(std::function<void()> next) {
    if (state_->outstanding == 0)
      next();
    else
      state_->waiting = std::move(next);
  }
  // True only while a deferral is still open; one taken and already completed no longer shows.
  bool deferred() const { return state_->outstanding > 0; }

 private:
  // Shared with each deferral handed out, so Complete still finds the count and the waiting
  // function after the arguments are gone.
  std::shared_ptr<deferral_state> state_ = std::make_shared<deferral_state>();
};

// Carries one message in two forms, both prepared by the caller: nothing here checks that the JSON
// and the string agree.
class web_message_args final : public object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  web_message_args(std::wstring source, std::wstring json, std::optional<std::wstring> string)
      : source_(std::move(source)), json_(std::move(json)), string_(std::move(string)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return out_string(source_, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return out_string(json_, value); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // As the runtime: a message that is no string has no string form.
    if (!string_) return E_INVALIDARG;
    return out_string(*string_, value);
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2WebMessageReceivedEventArgs>(this, riid); }

 private:
  std::wstring source_, json_;
  // Empty when the message is not a string. A message that is the string "" holds a value here, so
  // it succeeds where a number or an object gets E_INVALIDARG.
  std::optional<std::wstring> string_;
};

// Offers no deferral, so the client has to decide on cancelling before its handler returns.
class navigation_starting_args final : public object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  navigation_starting_args(std::wstring uri, bool user, bool redirected, UINT64 id)
      : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_bool(user_, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return out_bool(redirected_, value); }
  // Headers are not modelled. The out pointer is still cleared, so a client that overlooks the
  // error finds null and not a stale pointer.
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers) *headers = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return out_bool(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // A BOOL is an int, so any nonzero value, 2 as well as TRUE, counts as a cancel.
    cancel_ = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  // To be read once the handlers have run; before that it is just the initial false.
  bool cancelled() const { return cancel_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2NavigationStartingEventArgs>(this, riid); }

 private:
  std::wstring uri_;
  bool user_, redirected_;
  UINT64 id_;
  bool cancel_ = false;
};

// Success and status are stored as given and neither is derived from the other, so the caller must
// pass a pair that fits. The id should be the one its navigation_starting_args had, since WebView2
// clients match the two events by it.
class navigation_completed_args final : public object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  navigation_completed_args(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return out_bool(success_, value); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2NavigationCompletedEventArgs>(this, riid); }

 private:
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

class content_loading_args final : public object<content_loading_args_interface> {
 public:
  content_loading_args(bool error_page, UINT64 id) : error_page_(error_page), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return out_bool(error_page_, value); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 protected:
  // Answers no interface id at all, not even that of the interface the class implements; a handler
  // has to use the pointer it is given.
  void* find(REFIID) override { return nullptr; }

 private:
  bool error_page_;
  UINT64 id_;
};

// Arguments of an event whose interface we have not declared: IUnknown alone.
class opaque_args final : public object<IUnknown> {
 protected:
  void* find(REFIID) override { return nullptr; }
};

class process_failed_args final : public object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    if (!value) return E_POINTER;
    *value = kind_;
    return S_OK;
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2ProcessFailedEventArgs>(this, riid); }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The client can answer by supplying a window, by marking the request handled, or both. The two
// are kept apart: put_NewWindow does not set `handled_`.
class new_window_args final : public object<ICoreWebView2NewWindowRequestedEventArgs>, public deferrable {
 public:
  new_window_args(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri_, uri); }
  // The com_ptr holds the client's window for as long as these arguments live or until another
  // call replaces it, so it is still there when a deferral completes later.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    new_window_ = com_ptr<ICoreWebView2>(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    return new_window_.copy_to(window);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return out_bool(handled_, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_bool(user_, value); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    if (value) *value = nullptr;
    return E_NOTIMPL;
  }
  // Read this and new_window() from inside `then`: with a deferral open, the client may not have
  // set either yet.
  bool handled() const { return handled_; }
  const com_ptr<ICoreWebView2>& new_window() const { return new_window_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2NewWindowRequestedEventArgs>(this, riid); }

 private:
  std::wstring uri_;
  bool user_;
  bool handled_ = false;
  com_ptr<ICoreWebView2> new_window_;
};

// The decision may come late, for instance after the client has asked the user, so state() is
// final only once `then` runs its function.
class permission_args final : public object<ICoreWebView2PermissionRequestedEventArgs>, public deferrable {
 public:
  permission_args(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
      : uri_(std::move(uri)), kind_(kind), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_bool(user_, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    // The valid states run from default (0) through allow (1) to deny (2). A value such as 3 is
    // refused and the state set before it stays.
    if (state < COREWEBVIEW2_PERMISSION_STATE_DEFAULT || state > COREWEBVIEW2_PERMISSION_STATE_DENY)
      return E_INVALIDARG;
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2PermissionRequestedEventArgs>(this, riid); }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_;
  // Default means that the client has made no decision, which differs from a denial.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A response the client made (Environment::CreateWebResourceResponse) or the stand-in's empty one.
class web_resource_response final : public object<ICoreWebView2WebResourceResponse> {
 public:
  web_resource_response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return content_.copy_to(content); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = com_ptr<IStream>(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers) *headers = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    // Taken as it is, with no range check, so code reading status() must cope with any int.
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return out_string(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = in_string(reason);
    return S_OK;
  }
  // The content, read through (at most `limit` bytes), and the whole size.
  std::string read_content(std::size_t limit, std::size_t* size) const;
  int status() const { return status_; }
  const std::wstring& reason() const { return reason_; }
  const std::wstring& headers() const { return headers_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2WebResourceResponse>(this, riid); }

 private:
  com_ptr<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

// A request without a body: get_Content succeeds with null, which tells the client there is no
// content, not that the call failed.
class web_resource_request final : public object<ICoreWebView2WebResourceRequest> {
 public:
  explicit web_resource_request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = in_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return out_string(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = in_string(method);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    return S_OK;
  }
  // Accepts a body but does not keep it, so get_Content gives null afterwards too.
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers) *headers = nullptr;
    return E_NOTIMPL;
  }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2WebResourceRequest>(this, riid); }

 private:
  std::wstring uri_;
  std::wstring method_ = L"GET";
};

// The client answers by putting a response, either in its handler or, having taken a deferral, at
// any time before completing it.
class web_resource_requested_args final : public object<ICoreWebView2WebResourceRequestedEventArgs>,
                                          public deferrable {
 public:
  // `adopt` takes over the reference the new request starts with. The request is made once here
  // and kept, so a URI or method the client changes on it is seen by whoever asks for the request
  // later.
  web_resource_requested_args(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(com_ptr<ICoreWebView2WebResourceRequest>::adopt(new web_resource_request(std::move(uri)))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return request_.copy_to(request);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    return response_.copy_to(response);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The last response put wins; the one before it is let go.
    response_ = com_ptr<ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(out); }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }
  // Empty if the client put no response, so check it before use, and read it from inside `then`.
  const com_ptr<ICoreWebView2WebResourceResponse>& response() const { return response_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2WebResourceRequestedEventArgs>(this, riid); }

 private:
  com_ptr<ICoreWebView2WebResourceRequest> request_;
  com_ptr<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// Has no deferral: whether the client takes the key must be settled by the time its handler
// returns, when handled() is read.
class accelerator_key_args final : public object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  accelerator_key_args(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam)
      : kind_(kind), key_(key), lparam_(lparam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (!key) return E_POINTER;
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    if (!lparam) return E_POINTER;
    *lparam = lparam_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return out_bool(handled_, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 protected:
  void* find(REFIID riid) override { return answer<ICoreWebView2AcceleratorKeyPressedEventArgs>(this, riid); }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
  // Stays false unless the client claims the key, so a handler that ignores the event leaves the
  // key unhandled.
  bool handled_ = false;
};

}  // namespace standin
