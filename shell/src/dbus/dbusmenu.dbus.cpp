/*
 * Serves a menu_model over D-Bus as com.canonical.dbusmenu, so that a desktop host can draw it and
 * report clicks. The model names entries by string id while the protocol uses integers, so numbers
 * are handed out as entries are sent and translated back in later calls; 0 stands for the root
 * menu. Host calls arrive in on_method_call and are answered from the model as it is then. Model
 * changes go the other way, through changed, which sends an entry's properties or raises the
 * revision and announces a new layout.
 */
#include "dbus/dbusmenu.hpp"

#include <functional>
#include <string_view>
#include <vector>

namespace shell::detail {

namespace {

constexpr const char* interface_name = "com.canonical.dbusmenu";

// GDBus checks incoming arguments against these signatures before it calls on_method_call, so the
// g_variant_get formats there rely on them. A signature changed here has to change in the handler
// too.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once and kept for the process: every exporter shares it.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return g_dbus_node_info_lookup_interface(node, interface_name);
}

bool wanted(const gchar* const* names, std::string_view name) {
  if (!names || !names[0]) return true;  // an empty list asks for every property
  for (auto n = names; *n; ++n)
    if (name == *n) return true;
  return false;
}

// dbusmenu reads "_" as a mnemonic marker; entries show their text as it stands.
std::string label_text(std::string_view text) {
  // "file_name" becomes "file__name", which the host shows with a single underscore.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// "CmdOrCtrl+Shift+Q" -> [["Control", "Shift", "Q"]], the modifier names dbusmenu uses.
GVariant* shortcut_of(std::string_view accelerator) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  std::size_t start = 0;
  // For "Ctrl++" the first find gives 4, so the part "Ctrl" becomes Control and start moves to 5.
  // There the plus sits at start and is the last character, so it is kept as the key, giving
  // [["Control", "+"]]. Modifiers match in any case, and a part that is none of them passes
  // through as written.
  while (start <= accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    // A trailing "+" is the plus key itself ("Ctrl++").
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string_view::npos;
    std::string part(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    std::string lower = part;
    for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    if (lower == "ctrl" || lower == "control" || lower == "cmdorctrl" || lower == "commandorcontrol")
      part = "Control";
    else if (lower == "alt" || lower == "option")
      part = "Alt";
    else if (lower == "shift")
      part = "Shift";
    else if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command")
      part = "Super";
    // Empty parts are skipped: "Ctrl+" leaves start at the end of the text and yields Control
    // alone.
    if (!part.empty()) g_variant_builder_add(&keys, "s", part.c_str());
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  GVariantBuilder outer;
  g_variant_builder_init(&outer, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&outer, g_variant_builder_end(&keys));
  return g_variant_builder_end(&outer);
}

GError* unknown_entry(std::int32_t number) {
  return g_error_new(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", number);
}

}  // namespace

dbusmenu_exporter::dbusmenu_exporter(std::shared_ptr<menu_model> model, pick_fn on_pick)
    : model_(std::move(model)), on_pick_(std::move(on_pick)) {
  // The callback holds a bare this, so the subscription must end before the object does; the
  // destructor sees to that.
  subscription_ = model_->subscribe([this](const menu_change& c) { changed(c); });
}

dbusmenu_exporter::~dbusmenu_exporter() {
  model_->unsubscribe(subscription_);
  // GDBus holds this as the handlers' data, so the registration must not outlive the object.
  if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

result<void> dbusmenu_exporter::export_on(GDBusConnection* connection, const std::string& path) {
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  GError* err = nullptr;
  // The new registration is made before the old one is given up, so a failure returns with the
  // earlier export still in place. An id of 0 is GDBus's sign of failure, and err is then set.
  guint id = g_dbus_connection_register_object(connection, path.c_str(), interface_info(), &vtable, this,
                                               nullptr, &err);
  if (!id) {
    std::string message = "cannot export the menu: " + std::string(err->message);
    g_error_free(err);
    return fail(std::move(message));
  }
  if (connection_) g_dbus_connection_unregister_object(connection_.get(), registration_);
  connection_ = ref_object(connection);
  path_ = path;
  registration_ = id;
  return {};
}

void dbusmenu_exporter::set_menu(std::optional<std::string> menu_id) {
  if (root_ == menu_id) return;
  root_ = std::move(menu_id);
  ++revision_;
  // Parent 0 tells the host that the whole tree has changed, not just one submenu.
  emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

// Takes over params, which come in floating: the connection consumes them, and without a
// connection they are sunk and released here so they do not leak. No destination is named, so the
// signal is broadcast.
void dbusmenu_exporter::emit(const char* signal, GVariant* params) {
  if (!connection_) {
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), interface_name, signal, params,
                                nullptr);
}

bool dbusmenu_exporter::shows(const std::string& id) const {
  return root_ && model_->within(id, *root_);
}

// A number stays with its id even when the entry leaves the menu, so an entry that comes back has
// the number the host knew. Both maps are filled together, because entry_of needs the way back.
std::int32_t dbusmenu_exporter::number_of(const std::string& id) {
  auto it = numbers_.find(id);
  if (it != numbers_.end()) return it->second;
  std::int32_t n = next_number_++;
  numbers_.emplace(id, n);
  ids_.emplace(n, id);
  return n;
}

// A number the host remembers from an earlier menu gives null here, because its entry must lie
// within the current root. Null also stands for a number never handed out, and for 0 while no menu
// is set.
const menu_entry* dbusmenu_exporter::entry_of(std::int32_t number) const {
  if (number == 0) return root_ ? model_->find(*root_) : nullptr;
  auto it = ids_.find(number);
  if (it == ids_.end() || !shows(it->second)) return nullptr;
  return model_->find(it->second);
}

GVariant* dbusmenu_exporter::properties(std::int32_t number, const gchar* const* names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Values arrive floating, and the builder takes over those it adds. An unwanted one has no owner
  // yet, so it is sunk and released.
  auto put = [&](const char* name, GVariant* value) {
    if (wanted(names, name))
      g_variant_builder_add(&b, "{sv}", name, value);
    else
      g_variant_unref(g_variant_ref_sink(value));
  };
  const menu_entry* e = entry_of(number);
  // The root carries no text or state of its own, and an absent entry is described the same way;
  // callers that must refuse a bad number check entry_of first.
  if (number == 0 || !e) {
    put("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&b);
  }
  if (e->kind == menu_item_kind::separator) {
    put("type", g_variant_new_string("separator"));
  } else {
    put("label", g_variant_new_string(label_text(e->text).c_str()));
  }
  put("enabled", g_variant_new_boolean(e->enabled));
  put("visible", g_variant_new_boolean(true));
  if (e->kind == menu_item_kind::check) {
    put("toggle-type", g_variant_new_string("checkmark"));
    put("toggle-state", g_variant_new_int32(e->checked ? 1 : 0));
  }
  if (e->kind == menu_item_kind::submenu) put("children-display", g_variant_new_string("submenu"));
  if (e->accelerator && !e->accelerator->empty()) put("shortcut", shortcut_of(*e->accelerator));
  if (!e->icon_png.empty())
    put("icon-data",
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, e->icon_png.data(), e->icon_png.size(), 1));
  return g_variant_builder_end(&b);
}

// depth counts the levels of children still wanted: 0 means none, a negative value no limit. Asked
// for the root with depth 1, it calls itself with 0 for each child, so those come with their
// properties and an empty child list. level counts the way down from the starting entry, and its
// bound ends even a walk through a menu that contains itself.
GVariant* dbusmenu_exporter::layout(std::int32_t number, int depth, const gchar* const* names,
                                    walk_budget& budget, int level) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  const menu_entry* e = entry_of(number);
  // A menu past the walk's bounds is sent as far as they reach.
  if (depth != 0 && e && level < budget.depth) {
    std::vector<std::string> kids = e->children;  // numbering below must not disturb the walk
    for (auto& child : kids) {
      // Ids the model does not find are passed over before they use up budget or get a number.
      if (!model_->find(child)) continue;
      if (!budget.take()) break;
      g_variant_builder_add(&children, "v",
                            layout(number_of(child), depth < 0 ? -1 : depth - 1, names, budget, level + 1));
    }
  }
  return g_variant_new("(i@a{sv}@av)", number, properties(number, names), g_variant_builder_end(&children));
}

void dbusmenu_exporter::changed(const menu_change& c) {
  if (c.kind == menu_change::what::properties) {
    auto it = numbers_.find(c.id);
    if (it == numbers_.end() || !shows(c.id)) return;  // the host never saw it
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", it->second, properties(it->second, nullptr));
    emit("ItemsPropertiesUpdated", g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                                                 g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
    return;
  }
  // An empty root_ equals no id and shows is false without a root, so nothing is announced while
  // no menu is set.
  if (c.id != root_ && !shows(c.id)) return;
  ++revision_;
  emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

GVariant* dbusmenu_exporter::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* property, GError** error, gpointer) {
  std::string_view p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void dbusmenu_exporter::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* method, GVariant* params,
                                       GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<dbusmenu_exporter*>(data);
  std::string_view m = method;

  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    const gchar** names = nullptr;
    // "^a&s" allocates the array but borrows its strings from params, so g_free on the array alone
    // is enough.
    g_variant_get(params, "(ii^a&s)", &parent, &depth, &names);
    // 0 is answered even with no menu set: the host then gets a root without children.
    if (parent != 0 && !self->entry_of(parent)) {
      g_dbus_method_invocation_take_error(invocation, unknown_entry(parent));
    } else {
      walk_budget budget;
      GVariant* tree = self->layout(parent, depth, names, budget, 0);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", self->revision_, tree));
    }
    g_free(names);
    return;
  }

  if (m == "GetGroupProperties") {
    GVariant* numbers = nullptr;
    const gchar** names = nullptr;
    g_variant_get(params, "(@ai^a&s)", &numbers, &names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(numbers, &count, sizeof(gint32)));
    // Unknown numbers are left out instead of failing the call, so the reply can be shorter than
    // the request.
    for (gsize i = 0; i < count; ++i)
      if (values[i] == 0 || self->entry_of(values[i]))
        g_variant_builder_add(&out, "(i@a{sv})", values[i], self->properties(values[i], names));
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    g_variant_unref(numbers);
    g_free(names);
    return;
  }

  if (m == "GetProperty") {
    gint32 number = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &number, &name);
    if (number != 0 && !self->entry_of(number)) {
      g_dbus_method_invocation_take_error(invocation, unknown_entry(number));
      return;
    }
    // Naming one property makes the dictionary hold at most that value. The dictionary is sunk so
    // that it can be released here, while the looked-up value has its own reference and outlives
    // it.
    const gchar* only[] = {name, nullptr};
    GVariant* props = g_variant_ref_sink(self->properties(number, only));
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    g_variant_unref(props);
    // An entry that exists may still lack the property: asking a plain item for toggle-state ends
    // here.
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu entry %d has no property %s", number, name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
    return;
  }

  if (m == "Event" || m == "EventGroup") {
    // Picks are handled after the reply, so that whatever a pick starts never holds the host.
    std::vector<std::string> picks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    std::size_t total = 0, failed = 0;
    auto one = [&](gint32 number, const gchar* event) {
      ++total;
      const menu_entry* e = self->entry_of(number);
      if (number == 0 || !e) {
        ++failed;
        g_variant_builder_add(&errors, "i", number);
        return;
      }
      // Other events on a known entry are accepted without effect. The id is copied, so it stays
      // usable if the model changes before the picks are handled.
      if (std::string_view(event) == "clicked") picks.push_back(e->id);
    };
    if (m == "Event") {
      gint32 number = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&s@vu)", &number, &event, nullptr, nullptr);
      one(number, event);
    } else {
      GVariantIter* iter = nullptr;
      g_variant_get(params, "(a(isvu))", &iter);
      gint32 number = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_loop(iter, "(i&s@vu)", &number, &event, nullptr, nullptr)) one(number, event);
      g_variant_iter_free(iter);
    }
    GVariant* error_list = g_variant_builder_end(&errors);
    // The call fails only when every event in it did. A group with one good and one bad number
    // gets a normal reply that lists the bad one, and an empty group, with total 0, gets an empty
    // list.
    if (total > 0 && failed == total) {
      g_variant_unref(g_variant_ref_sink(error_list));
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no such menu entry");
      return;
    }
    if (m == "Event") {
      g_variant_unref(g_variant_ref_sink(error_list));
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", error_list));
    }
    for (auto& id : picks) self->on_pick_(id);
    return;
  }

  if (m == "AboutToShow") {
    // Changes are announced by signal as they happen, so opening a menu calls for no update.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }

  if (m == "AboutToShowGroup") {
    // The same answer for a group: no updates and no errors, whatever ids were given.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    return;
  }

  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                        method);
}

}  // namespace shell::detail
