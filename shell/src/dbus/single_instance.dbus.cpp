#include "dbus/single_instance.hpp"

#include <cstdio>

namespace shell::detail {

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<instance_claim> instance_claim::make(const std::string& identifier,
                                                     std::function<void()> on_second_launch,
                                                     std::vector<action> actions) {
  std::unique_ptr<instance_claim> claim(new instance_claim);
  claim->on_second_launch_ = std::move(on_second_launch);
  if (!g_application_id_is_valid(identifier.c_str())) {
    say("the identifier " + identifier + " cannot name a session-bus instance; this launch runs on its own");
    return claim;
  }
  // GApplication owns the name and takes the hand-over. It treats a missing session bus as "no
  // other instance", which is what we want then: every launch runs on its own.
  claim->app_ = adopt_object(g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(claim->app_.get(), "activate", G_CALLBACK(on_activate), claim.get());
  // Exported with the name once this process is the primary one; a launch that hands over exports none.
  for (auto& a : actions) {
    auto& run = claim->actions_.emplace_back(std::make_unique<std::function<void()>>(std::move(a.run)));
    auto exported = adopt_object(g_simple_action_new(a.name.c_str(), nullptr));
    g_signal_connect(exported.get(), "activate", G_CALLBACK(on_action), run.get());
    g_action_map_add_action(G_ACTION_MAP(claim->app_.get()), G_ACTION(exported.get()));
  }
  GError* err = nullptr;
  if (!g_application_register(claim->app_.get(), nullptr, &err)) {
    say(std::string("cannot claim the running instance on the session bus (") + (err ? err->message : "?") +
        "); this launch runs on its own");
    g_clear_error(&err);
    return claim;
  }
  GDBusConnection* bus = g_application_get_dbus_connection(claim->app_.get());
  if (!bus) return claim;  // no session bus
  // The session bus going away must not take the game with it (GLib's default for the shared
  // connection is to end the process).
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  if (!g_application_get_is_remote(claim->app_.get())) {
    claim->role_ = role::primary;
    return claim;
  }
  g_application_activate(claim->app_.get());
  // The request is only queued so far: send it before this process ends.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  claim->role_ = role::handed_over;
  return claim;
}

instance_claim::~instance_claim() {
  if (!app_) return;
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  // The actions stay in the application's map until it goes: they must run nothing from now on.
  for (auto& run : actions_) *run = nullptr;
  app_.reset();
}

void instance_claim::on_action(GSimpleAction*, GVariant*, gpointer data) {
  auto& run = *static_cast<std::function<void()>*>(data);
  if (run) run();
}

void instance_claim::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<instance_claim*>(data);
  if (self->on_second_launch_) self->on_second_launch_();
}

}  // namespace shell::detail
