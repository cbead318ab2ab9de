// A StatusNotifierItem tray for the end-to-end tests, as KDE Plasma and GNOME's
// AppIndicator extension run one: a private session bus (dbus-daemon), a
// StatusNotifierWatcher on it that says a host is there and records the items
// that register, and calls on an item and its com.canonical.dbusmenu menu the
// way the desktop makes them.
#pragma once

#include <signal.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qk5::test {

// dbus-daemon --session of its own; address() is empty when it did not start.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char line[512] = {};
    if (std::fgets(line, sizeof line, out)) address_ = line;
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' '))
      address_.pop_back();
    if (pid_ <= 0) address_.clear();
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }

  // A client connection; null when it fails.
  sd_bus* connect() const {
    sd_bus* bus = nullptr;
    if (address_.empty() || sd_bus_new(&bus) < 0) return nullptr;
    sd_bus_set_address(bus, address_.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, served from a
// thread of its own. Its properties come through sd-bus's introspection
// data, which is where Qt reads them.
class StatusNotifierWatcher {
 public:
  explicit StatusNotifierWatcher(const PrivateSessionBus& session) {
    bus_ = session.connect();
    if (!bus_) return;
    if (sd_bus_add_object_vtable(bus_, &slot_, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", kVtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
      return;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~StatusNotifierWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  bool ok() const { return bus_ != nullptr; }

  // The bus name of the first item that registered, waiting up to `limit`.
  std::optional<std::string> waitForItem(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!items_.empty()) return items_.front();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  // RegisterStatusNotifierItem(s): a bus name (the item at
  // /StatusNotifierItem) or an object path of the caller.
  static int registerItem(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* item = nullptr;
    if (int r = sd_bus_message_read(m, "s", &item); r < 0) return r;
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    {
      std::lock_guard<std::mutex> lock(watcher->mutex_);
      watcher->items_.push_back(item[0] == '/' ? sd_bus_message_get_sender(m) : item);
    }
    sd_bus_emit_signal(watcher->bus_, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "StatusNotifierItemRegistered", "s", item);
    return sd_bus_reply_method_return(m, "");
  }
  static int registerHost(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
  }
  static int items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                   void* self, sd_bus_error*) {
    auto* watcher = static_cast<StatusNotifierWatcher*>(self);
    std::lock_guard<std::mutex> lock(watcher->mutex_);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& item : watcher->items_)
      if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  static int hostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                            void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
  }
  static int protocolVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, 0),
      SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, 0),
      SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", items, 0, 0),
      SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", hostRegistered, 0, 0),
      SD_BUS_PROPERTY("ProtocolVersion", "i", protocolVersion, 0, 0),
      SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
      SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
      SD_BUS_VTABLE_END};

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// One item of a dbusmenu layout.
struct DbusMenuItem {
  int32_t id = 0;
  std::string label;
};

// What the desktop does with a registered item: left clicks and its menu.
class StatusNotifierHost {
 public:
  StatusNotifierHost(const PrivateSessionBus& session, std::string item)
      : bus_(session.connect()), item_(std::move(item)) {}
  ~StatusNotifierHost() {
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  // A left click on the icon: Activate(x, y). The error text, empty on success.
  std::string activate() {
    return call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, 0); });
  }

  // The menu's items below its root, depth first: GetLayout(0, -1, []).
  std::vector<DbusMenuItem> menuItems(std::string* error = nullptr) {
    std::vector<DbusMenuItem> items;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = bus_ ? sd_bus_call_method(bus_, item_.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                      "GetLayout", &e, &reply, "iias", 0, -1, 0)
                 : -ENOTCONN;
    uint32_t revision = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &revision);
    if (r >= 0) r = readNode(reply, items);
    if (error) *error = r < 0 ? errorText(e, r) : std::string();
    sd_bus_error_free(&e);
    sd_bus_message_unref(reply);
    if (!items.empty()) items.erase(items.begin());  // the root
    return items;
  }

  // A click on menu item `id`: Event(id, "clicked", 0, 0).
  std::string click(int32_t id) {
    return call("/MenuBar", "com.canonical.dbusmenu", "Event", [id](sd_bus_message* m) {
      return sd_bus_message_append(m, "isvu", id, "clicked", "i", 0, uint32_t{0});
    });
  }

 private:
  template <typename Append>
  std::string call(const char* path, const char* interface, const char* method, Append append) {
    if (!bus_) return "no connection to the private bus";
    sd_bus_message* m = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus_, &m, item_.c_str(), path, interface, method);
    if (r >= 0) r = append(m);
    if (r >= 0) r = sd_bus_call(bus_, m, 5'000'000, &e, &reply);
    const std::string text = r < 0 ? errorText(e, r) : std::string();
    sd_bus_error_free(&e);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(m);
    return text;
  }

  static std::string errorText(const sd_bus_error& e, int r) {
    if (e.message) return e.message;
    return std::strerror(-r);
  }

  // One (ia{sv}av) node and its children, depth first.
  static int readNode(sd_bus_message* m, std::vector<DbusMenuItem>& out) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r <= 0) return r < 0 ? r : -EBADMSG;
    DbusMenuItem item;
    if ((r = sd_bus_message_read(m, "i", &item.id)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
      const char* contents = nullptr;
      if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
      if (std::strcmp(key, "label") == 0 && contents && std::strcmp(contents, "s") == 0) {
        const char* label = nullptr;
        if ((r = sd_bus_message_read(m, "v", "s", &label)) < 0) return r;
        item.label = label;
      } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
        return r;
      }
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    out.push_back(item);
    if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
      if ((r = readNode(m, out)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    return sd_bus_message_exit_container(m);
  }

  sd_bus* bus_ = nullptr;
  std::string item_;
};

}  // namespace qk5::test
