// DesktopNotifications against a notification service on a private session bus (GTestDBus), driven
// by the real main loop: what Notify carries, replacing by tag, the callbacks of actions and closing,
// signals from anyone but the service, and a service that appears only later.
#include "desktop_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kinnest {
namespace {

// GLib checks incoming calls against these signatures before on_call runs, so on_call can unpack
// the arguments without checking their types. Signals needn't be declared here to be emitted.
constexpr const char* kXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

// One Notify call as the service saw it, plus the id it answered with, which the tests use to
// address their signals.
struct Received {
  std::string app_name;
  std::uint32_t replaces_id;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  bool has_desktop_entry;
  bool has_image;
  std::uint32_t id;
};

// Runs the default main context until `done` or two seconds have passed.
bool spin_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The condition is tested before the clock, so one that already holds returns true without
  // running the loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE keeps the iteration from blocking. A blocking one could sleep with no event due and
    // never get back to the time limit.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Lets whatever is on its way arrive (for checking that nothing more happens).
void settle() {
  // Spends the full 300 ms each time, because there is no event to wait for when nothing should
  // happen.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// A notification service on its own connection to the test bus, recording what it receives.
class RecordingService {
 public:
  // Returns once the name is owned, so a test can send right after building the service. The
  // object is registered before the name is requested, so a call that comes as soon as the name
  // appears finds it.
  explicit RecordingService(bool markup) : markup_(markup) {
    g_autoptr(GError) error = nullptr;
    // A connection of its own, not the shared one from g_bus_get, gives the service a different
    // unique name from the code under test. The address is in the environment because PrivateBus
    // has started the bus by then.
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and can't be
    // used in a constructor.
    EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&RecordingService::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr,
                                                      nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(connection_, "org.freedesktop.Notifications",
                                          G_BUS_NAME_OWNER_FLAGS_NONE,
                                          [](GDBusConnection*, const char*, gpointer self) {
                                            static_cast<RecordingService*>(self)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
    // The callback that sets owned_ is delivered by the main loop, so the loop has to run here.
    EXPECT_TRUE(spin_until([&] { return owned_; }));
  }
  ~RecordingService() {
    // Gives the name up before the object goes. The next test's service asks for the same name
    // without the replace flag, so it would only be queued while this one still held it.
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  void emit(const char* signal, GVariant* parameters) {
    // A null destination broadcasts the signal to whoever subscribed. The call takes over the
    // floating parameters, so callers don't release them.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", signal, parameters, nullptr);
  }

  std::vector<Received> notified;
  std::vector<std::uint32_t> closed;

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<RecordingService*>(data);
    // The "body-markup" capability is the only difference between the two kinds of service.
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      const char* markup[] = {"actions", "body", "body-markup", nullptr};
      const char* plain[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", self->markup_ ? markup : plain));
    } else if (g_strcmp0(method, "Notify") == 0) {
      const char *app, *icon, *summary, *body;
      std::uint32_t replaces = 0;
      g_autoptr(GVariantIter) actions = nullptr;
      g_autoptr(GVariant) hints = nullptr;
      int timeout = 0;
      // The & formats borrow strings that live inside the parameters, so they are copied into
      // Received before the handler returns. The actions iterator and the hints are owned here and
      // released by g_autoptr.
      g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                    &actions, &hints, &timeout);
      Received r{app, replaces, icon, summary, body, {}, false, false, 0};
      const char* action = nullptr;
      while (g_variant_iter_next(actions, "&s", &action)) r.actions.emplace_back(action);
      r.has_desktop_entry = g_variant_lookup_value(hints, "desktop-entry", nullptr) != nullptr;
      if (GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr)) {
        r.has_image = true;
        g_variant_unref(image);
      }
      // A replacement keeps the id it replaces; otherwise the next one is given out. Three calls
      // replacing 0, 1 and 0 on a new service get 1, 1 and 2.
      r.id = replaces != 0 ? replaces : self->next_id_++;
      self->notified.push_back(r);
      // The call is recorded before it is answered, so a test may see it before the client knows
      // the id. Signals emitted afterwards use the same connection, and the bus delivers them
      // after this reply.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", r.id));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
      std::uint32_t id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closed.push_back(id);
      // Reports the close with reason 3, closed by a call, and does so before the reply. A client
      // that closes a notification itself therefore still gets this signal and has to ignore it.
      self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  bool markup_;
  bool owned_ = false;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  // Starts at 1 because 0 in replaces_id means that nothing is replaced.
  std::uint32_t next_id_ = 1;
};

// One private bus for the whole program: the shell's code asks for the session bus, which GLib
// connects once per process.
class PrivateBus : public testing::Environment {
 public:
  // Starting the bus also sets DBUS_SESSION_BUS_ADDRESS, which has to happen before anything in
  // the process asks for the session bus.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

 private:
  GTestDBus* bus_ = nullptr;
};

// The initializer registers the environment before main runs. GoogleTest takes ownership, so
// nothing here deletes it.
const testing::Environment* const kBus = testing::AddGlobalTestEnvironment(new PrivateBus);

// A 4 by 4 image with four bytes a pixel, 64 in all; the tests only look at whether an image was
// sent.
const std::uint8_t kPixels[4 * 4 * 4] = {};

TEST(DesktopNotifications, SendsTheAppsNameIconAndActionsWithTheBodyEscapedForMarkup) {
  RecordingService service(/*markup=*/true);
  DesktopNotifications notifications("Kinnest", "kinnest", kPixels, 4);
  notifications.send({.title = "Pay <water> bill",
                      .body = "Ann & Bo • <b>now</b>",
                      .tag = "",
                      .actions = {{"default", ""}, {"open-folder", "Show in folder"}}});
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  const Received& r = service.notified[0];
  EXPECT_EQ(r.app_name, "Kinnest");
  EXPECT_EQ(r.icon, "kinnest");
  // Only the body may carry markup, so the title goes out unescaped even to a service that
  // supports it.
  EXPECT_EQ(r.summary, "Pay <water> bill");
  EXPECT_EQ(r.body, "Ann &amp; Bo • &lt;b&gt;now&lt;/b&gt;");
  // D-Bus carries actions as one flat list of key and label in turn, so two actions make four
  // strings. The empty label of "default" is filled in as "Open".
  EXPECT_EQ(r.actions,
            (std::vector<std::string>{"default", "Open", "open-folder", "Show in folder"}));
  EXPECT_TRUE(r.has_desktop_entry);
  EXPECT_TRUE(r.has_image);
}

TEST(DesktopNotifications, LeavesTheBodyAsItIsForAServiceWithoutMarkup) {
  RecordingService service(/*markup=*/false);
  DesktopNotifications notifications("Kinnest", "kinnest");
  notifications.send({.title = "T", .body = "Tom & <Jerry>"});
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  EXPECT_EQ(service.notified[0].body, "Tom & <Jerry>");
  // No pixels were passed to the constructor, so no image hint is sent.
  EXPECT_FALSE(service.notified[0].has_image);
}

TEST(DesktopNotifications, ReplacesTheNotificationOfTheSameTagAndDropsTheEarlierCallbacks) {
  RecordingService service(true);
  DesktopNotifications notifications("Kinnest", "kinnest");
  std::vector<std::string> heard;
  // Sent at once, one after the other: the second still learns the first one's id.
  notifications.send({.title = "1", .tag = "reminder-a", .actions = {{"default", ""}}},
                     [&](const std::string& a) { heard.push_back("first " + a); });
  notifications.send({.title = "2", .tag = "reminder-a", .actions = {{"default", ""}}},
                     [&](const std::string& a) { heard.push_back("second " + a); });
  notifications.send({.title = "3", .tag = "reminder-b"});
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 3; }));
  EXPECT_EQ(service.notified[0].replaces_id, 0u);
  // Both were sent before the main loop ran, so the second call has to wait for the first answer
  // to learn this id. With a new service the ids are 1, 1 and 2.
  EXPECT_EQ(service.notified[1].replaces_id, service.notified[0].id);
  EXPECT_EQ(service.notified[2].replaces_id, 0u);
  EXPECT_NE(service.notified[2].id, service.notified[0].id);

  // The first and second notification share this id, so the signal alone can't tell them apart;
  // only the later callback may hear it.
  service.emit("ActionInvoked", g_variant_new("(us)", service.notified[0].id, "default"));
  ASSERT_TRUE(spin_until([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<std::string>{"second default"});
}

TEST(DesktopNotifications, HandsOnTheChosenActionAndTheCloseOnce) {
  RecordingService service(true);
  DesktopNotifications notifications("Kinnest", "kinnest");
  std::vector<std::string> heard;
  int closed = 0;
  notifications.send({.title = "Saved", .actions = {{"default", ""}, {"open-folder", "Show"}}},
                     [&](const std::string& a) { heard.push_back(a); }, [&] { ++closed; });
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  const std::uint32_t id = service.notified[0].id;
  service.emit("ActionInvoked", g_variant_new("(us)", id + 100, "default"));  // someone else's
  service.emit("ActionInvoked", g_variant_new("(us)", id, "open-folder"));
  // Choosing an action doesn't end the notification, so its close is still handed on. The repeat
  // on the next line must not count.
  service.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
  service.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
  ASSERT_TRUE(spin_until([&] { return closed > 0; }));
  // Whatever arrives later for the closed notification is not ours any more.
  service.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  // Waiting for the first close says nothing about the repeated one or the late action, so they
  // get time to arrive before the counts are checked.
  settle();
  EXPECT_EQ(heard, std::vector<std::string>{"open-folder"});
  EXPECT_EQ(closed, 1);
}

TEST(DesktopNotifications, IgnoresSignalsThatDoNotComeFromTheService) {
  RecordingService service(true);
  DesktopNotifications notifications("Kinnest", "kinnest");
  std::vector<std::string> heard;
  notifications.send({.title = "T", .actions = {{"default", ""}}},
                     [&](const std::string& a) { heard.push_back(a); });
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  // Another client of the bus claims to be the service.
  g_autoptr(GDBusConnection) stranger = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(stranger, nullptr);
  // Path, interface, signal and id are all those of the real service; only the sender differs.
  g_dbus_connection_emit_signal(stranger, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", service.notified[0].id, "default"), nullptr);
  // Emitting only queues the message. The flush gets it out before the wait, so silence can't be
  // due to a signal that never left.
  g_dbus_connection_flush_sync(stranger, nullptr, nullptr);
  settle();
  EXPECT_TRUE(heard.empty());
  // The same signal from the service is heard, which shows that the subscription works and that
  // the sender made the difference.
  service.emit("ActionInvoked", g_variant_new("(us)", service.notified[0].id, "default"));
  ASSERT_TRUE(spin_until([&] { return !heard.empty(); }));
}

TEST(DesktopNotifications, ClosesOnTheServiceAndForgetsTheCallbacks) {
  RecordingService service(true);
  DesktopNotifications notifications("Kinnest", "kinnest");
  int closed = 0;
  const auto handle = notifications.send({.title = "T"}, {}, [&] { ++closed; });
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  notifications.close(handle);
  ASSERT_TRUE(spin_until([&] { return service.closed.size() == 1; }));
  // The handle from send stands for the notification on our side; the service has to be given its
  // own id.
  EXPECT_EQ(service.closed[0], service.notified[0].id);
  // The service answers the close with a NotificationClosed signal, so this wait gives it the
  // chance to reach the callback wrongly.
  settle();
  EXPECT_EQ(closed, 0);  // closed by us: no callback
}

TEST(DesktopNotifications, SendsOnceAServiceAppearsAfterAnEarlierOneWasMissing) {
  // Built while no service exists and used again once one does, so the first failure must not be
  // remembered for good.
  DesktopNotifications notifications("Kinnest", "kinnest");
  notifications.send({.title = "lost"});
  settle();  // no service: dropped, with a warning
  RecordingService service(true);
  notifications.send({.title = "kept"});
  ASSERT_TRUE(spin_until([&] { return service.notified.size() == 1; }));
  // Had the first notification been held back and sent later, "lost" would be the first one
  // recorded.
  EXPECT_EQ(service.notified[0].summary, "kept");
}

TEST(DesktopNotifications, GoesQuietlyWithCallsStillOnTheirWay) {
  RecordingService service(true);
  int heard = 0;
  {
    DesktopNotifications notifications("Kinnest", "kinnest");
    // The main loop doesn't run again before the block ends, so the object is destroyed with its
    // calls unanswered. The counter lives outside the block and stays valid for a late callback.
    notifications.send({.title = "T", .actions = {{"default", ""}}},
                       [&](const std::string&) { ++heard; });
  }
  // The answers arrive after the object is gone and touch nothing.
  settle();
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace kinnest
