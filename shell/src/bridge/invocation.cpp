#include <charconv>
#include <limits>

#include "bridge/call.hpp"
#include "bridge/envelope.hpp"
#include "core/app_state.hpp"

namespace shell {

namespace {

// Wording for the "expected ..., got ..." messages, article included. The three ways the library
// stores a number all read as "a number".
const char* type_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    default:
      return "an unsupported value";
  }
}

// A page names a channel by this prefix and a decimal id, as in "__CHANNEL__:7"; text() writes the
// form that channel_arg reads.
constexpr std::string_view channel_prefix = "__CHANNEL__:";

}  // namespace

std::string invalid_argument(std::string_view key, std::string_view name, std::string_view why) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(key) +
         "`: " + std::string(why);
}

// ---- channel ------------------------------------------------------------------------------------

channel::channel(std::shared_ptr<detail::app_state> app, std::string window_label, std::uint64_t document,
                 std::uint32_t id)
    : app_(app),
      window_label_(std::move(window_label)),
      document_(document),
      id_(id),
      next_index_(std::make_shared<std::atomic<std::uint32_t>>(0)) {}

namespace {

// Message `index` of channel `id` to the page of `document`, queued on the UI thread in the order
// sent; false once that document has gone.
bool push_to_channel(detail::app_state& s, const std::string& window_label, std::uint64_t document,
                     std::uint32_t id, std::uint32_t index, detail::pushed_text payload) {
  detail::pushed_text item{
      "{\"c\":" + std::to_string(id) + ",\"i\":" + std::to_string(index) + ",\"p\":" + payload.head,
      std::move(payload.body), std::move(payload.tail) + "}"};
  if (s.on_ui_thread()) return platform::push_to_page(s, window_label, document, std::move(item));
  if (!platform::document_alive(s, window_label, document)) return false;
  auto self = s.shared_from_this();
  return platform::post_to_ui(s, [self, window_label, document, item = std::move(item)]() mutable {
    platform::push_to_page(*self, window_label, document, std::move(item));
  });
}

}  // namespace

bool channel::send(const nlohmann::json& payload) const {
  auto app = app_.lock();
  if (!app || !next_index_) return false;
  std::string text;
  try {
    text = payload.dump();
  } catch (const nlohmann::json::exception&) {
    return false;  // text that is not UTF-8 cannot reach the page unchanged
  }
  auto index = next_index_->fetch_add(1);
  return push_to_channel(*app, window_label_, document_, id_, index,
                         {{}, std::make_shared<const std::string>(std::move(text)), {}});
}

bool channel::send_text(std::string head, std::shared_ptr<const std::string> body, std::string tail) const {
  auto app = app_.lock();
  if (!app || !next_index_) return false;
  auto index = next_index_->fetch_add(1);
  return push_to_channel(*app, window_label_, document_, id_, index,
                         {std::move(head), std::move(body), std::move(tail)});
}

bool channel::alive() const {
  auto app = app_.lock();
  return app && platform::document_alive(*app, window_label_, document_);
}

std::string channel::text() const {
  return std::string(channel_prefix) + std::to_string(id_);
}

// ---- invocation ---------------------------------------------------------------------------------

invocation::invocation(std::shared_ptr<detail::call_state> state) : state_(std::move(state)) {}
// The move leaves the source without a state, so its destructor answers nothing and the duty to
// answer passes to the new owner.
invocation::invocation(invocation&&) noexcept = default;

// The call held so far is answered before its state is replaced, or its page would go on waiting.
// The self-check keeps an assignment to itself from dropping a live call.
invocation& invocation::operator=(invocation&& other) noexcept {
  if (this != &other) {
    if (state_ && !state_->answered.load())
      detail::answer(state_, false, "Command " + state_->key + " was dropped without an answer");
    state_ = std::move(other.state_);
  }
  return *this;
}

invocation::~invocation() {
  // A handler that lets its call go without answering must not leave the page waiting.
  if (state_ && !state_->answered.load())
    detail::answer(state_, false, "Command " + state_->key + " was dropped without an answer");
}

const std::string& invocation::key() const {
  return state_->key;
}
const std::string& invocation::command() const {
  return state_->command;
}
const nlohmann::json& invocation::args() const {
  return state_->args;
}
const caller& invocation::from() const {
  return state_->from;
}
std::uint64_t invocation::document() const {
  return state_->document;
}
shell::app invocation::app() const {
  return detail::app_of(state_->app);
}
shell::window invocation::window() const {
  return detail::state_access::make<shell::window>(state_->app, state_->from.window_label);
}

void invocation::resolve(nlohmann::json value) {
  if (!state_ || state_->answered.load()) return;
  std::string text;
  try {
    // With its default error handler dump() throws on a string that is not UTF-8, which the catch
    // below relies on.
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    // Text in the answer that is not UTF-8 cannot reach a page unchanged; say so rather than alter it.
    detail::answer(state_, false, "Command " + state_->key + " produced an answer that is not valid UTF-8");
    return;
  }
  // Answers are bounded like calls.
  if (text.size() > detail::max_message_bytes) {
    // The "8 MiB" here spells out max_message_bytes (8u << 20 = 8388608), so the two must change
    // together.
    detail::answer(state_, false,
                   "Command " + state_->key + " produced an answer larger than the 8 MiB message limit");
    return;
  }
  detail::answer(state_, true, std::move(text));
}

void invocation::reject(std::string message) {
  if (!state_) return;
  detail::answer(state_, false, std::move(message));
}

// An invocation without a state counts as answered, since there is nothing left to answer through
// it.
bool invocation::answered() const {
  return !state_ || state_->answered.load();
}

result<std::string> invocation::string_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  // Only an absent key is "missing"; a key given as null fails the type check with "got null".
  if (it == state_->args.end())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "missing required key"));
  if (!it->is_string())
    return fail(error_kind::invalid_argument,
                invalid_argument(state_->key, name, std::string("expected a string, got ") + type_name(*it)));
  return it->get<std::string>();
}

result<std::optional<std::string>> invocation::optional_string_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  // Absent and null both mean "not given" here, unlike in string_arg. An empty string is still a
  // value.
  if (it == state_->args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return fail(error_kind::invalid_argument,
                invalid_argument(state_->key, name, std::string("expected a string, got ") + type_name(*it)));
  return std::optional<std::string>(it->get<std::string>());
}

result<bool> invocation::bool_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  if (it == state_->args.end())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "missing required key"));
  // Nothing is converted: 0, 1 and "true" are refused.
  if (!it->is_boolean())
    return fail(
        error_kind::invalid_argument,
        invalid_argument(state_->key, name, std::string("expected a boolean, got ") + type_name(*it)));
  return it->get<bool>();
}

result<std::int64_t> invocation::int_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  if (it == state_->args.end())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "missing required key"));
  // Unsigned first: nlohmann counts unsigned numbers as integers too.
  if (it->is_number_unsigned()) {
    // Values from 9223372036854775808 (2^63) up do not fit the signed result, and the cast would
    // turn them negative, so the range is checked first.
    auto u = it->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "integer out of range"));
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // A float is refused even when whole: the parser stores 3.0 as a float, not as an integer.
  if (it->is_number_float())
    return fail(error_kind::invalid_argument,
                invalid_argument(state_->key, name, "expected an integer, got a number with a fraction"));
  return fail(error_kind::invalid_argument,
              invalid_argument(state_->key, name, std::string("expected an integer, got ") + type_name(*it)));
}

result<double> invocation::number_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  if (it == state_->args.end())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "missing required key"));
  if (!it->is_number())
    return fail(error_kind::invalid_argument,
                invalid_argument(state_->key, name, std::string("expected a number, got ") + type_name(*it)));
  // Integers are accepted and converted, so 3 becomes 3.0; beyond 2^53 the result may be rounded.
  return it->get<double>();
}

result<shell::channel> invocation::channel_arg(std::string_view name) const {
  auto it = state_->args.find(name);
  if (it == state_->args.end())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "missing required key"));
  if (!it->is_string())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "expected a channel"));
  const auto& text = it->get_ref<const std::string&>();
  std::string_view digits(text);
  if (!digits.starts_with(channel_prefix))
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "expected a channel"));
  digits.remove_prefix(channel_prefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return fail(error_kind::invalid_argument, invalid_argument(state_->key, name, "expected a channel"));
  return detail::state_access::make<shell::channel>(state_->app, state_->from.window_label, state_->document,
                                                    id);
}

}  // namespace shell
