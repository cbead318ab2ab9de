/*
 * Holds both ends of the companion's bus object: CompanionService owns the name and answers,
 * CompanionClient finds that name and calls it. On the service side process() has sd-bus dispatch
 * each message through kVtable to a function of CompanionHandlers, which asks control_ and
 * replies. The order is claim, serve, process, because the handlers use control_ without testing
 * it. After sending, afterSend tells the event loop whether it must wait for the socket to become
 * writable. Refusals travel as error names, written by errorName and read back by faultOfError;
 * the client takes a name it does not know as "not reached".
 */
#include "platform/companion_bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/device/reported_active_window.h"

namespace qk5 {

namespace companion_bus {

// None has no name of its own and gets kFileError, as would a value outside the enum.
const char* errorName(CompanionFault fault) {
  switch (fault) {
    case CompanionFault::BadArgument:
      return kBadArgumentError;
    case CompanionFault::File:
      return kFileError;
    case CompanionFault::NoMouse:
      return kNoMouseError;
    case CompanionFault::NoWindow:
      return kNoWindowError;
    case CompanionFault::None:
      break;
  }
  return kFileError;
}

// The reverse of errorName, done by comparing with its results, so the two cannot disagree on a
// name. None means the error is not one of the companion's own. A new fault must be added to this
// list too, or the client will take its error for a companion that was not reached.
CompanionFault faultOfError(const char* name) {
  if (!name) return CompanionFault::None;
  for (const CompanionFault fault : {CompanionFault::BadArgument, CompanionFault::File,
                                     CompanionFault::NoMouse, CompanionFault::NoWindow})
    if (std::strcmp(name, errorName(fault)) == 0) return fault;
  return CompanionFault::None;
}

}  // namespace companion_bus

namespace {

using namespace companion_bus;

// The bus daemon itself: it can say who owns a name even when the owner is hung.
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusObject = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";
// A companion's main thread answers a property read at once, even during a
// push (pushes run on its worker thread): one that takes longer than this is
// stopped or hung.
constexpr uint64_t kCallTimeoutUs = 10'000'000;
// Tests that stop a companion on purpose set a shorter wait
// (QK5MOUSE_BUS_TIMEOUT_MS) instead of waiting 10 s at each call.
uint64_t callTimeoutUs() {
  const char* text = std::getenv("QK5MOUSE_BUS_TIMEOUT_MS");
  if (!text || !*text) return kCallTimeoutUs;
  char* end = nullptr;
  const unsigned long long ms = std::strtoull(text, &end, 10);
  // The whole text must be a number from 1 to 600000. "250" gives 250000 µs, while "250ms", "0"
  // and "700000" leave the 10 s in place. A number too large for strtoull comes back as the
  // largest value and is turned down here as well.
  if (*end != '\0' || ms == 0 || ms > 600'000) return kCallTimeoutUs;
  return ms * 1000;
}
// An apply's reply comes after the push, which a slow or failing mouse can
// make long; the companion was seen alive just before.
constexpr uint64_t kPushCallTimeoutUs = 600'000'000;

// Frees the error's name and message when the scope ends; text needed for longer must be copied
// first.
struct ErrorRef {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ErrorRef() { sd_bus_error_free(&error); }
};

// A session bus serves one user, but a bus set up otherwise could let others
// in: the desktop's reports are taken from the companion's user only.
bool fromThisUser(sd_bus_message* call) {
  sd_bus_creds* creds = nullptr;
  // If the credentials cannot be had, the sender counts as somebody else.
  if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID | SD_BUS_CREDS_UID, &creds) < 0)
    return false;
  uid_t uid = 0;
  // The effective user id is preferred; the real one is used only when the first is not available.
  const bool known =
      sd_bus_creds_get_euid(creds, &uid) >= 0 || sd_bus_creds_get_uid(creds, &uid) >= 0;
  sd_bus_creds_unref(creds);
  return known && uid == ::geteuid();
}

}  // namespace

// The sd-bus callbacks of the object, on the companion's main thread.
struct CompanionHandlers {
  // userdata is the `this` that serve() registered with the object, so this cast is valid for each
  // handler in kVtable.
  static CompanionService& service(void* userdata) {
    return *static_cast<CompanionService*>(userdata);
  }

  // The getters ask for status() at each read and keep no copy, so the answer is the state at that
  // moment. The type string must agree with the one in kVtable.
  static int profile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                     void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", service(userdata).control_->status().profile);
  }
  static int userProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", service(userdata).control_->status().userProfile);
  }
  static int dpiLevel(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", service(userdata).control_->status().dpiLevel);
  }
  static int language(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                      void* userdata, sd_bus_error*) {
    return sd_bus_message_append(
        reply, "s", companionLanguageName(service(userdata).control_->status().language));
  }
  static int windowShown(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* userdata, sd_bus_error*) {
    // sd-bus takes a D-Bus boolean as an int, hence the 1 and 0.
    return sd_bus_message_append(reply, "b",
                                 service(userdata).control_->status().windowShown ? 1 : 0);
  }
  static int showChanges(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b",
                                 service(userdata).control_->status().showChanges ? 1 : 0);
  }
  static int setShowChanges(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                            void* userdata, sd_bus_error* error) {
    int on = 0;
    // A negative return is enough: sd-bus makes the error reply from it.
    if (const int rc = sd_bus_message_read(value, "b", &on); rc < 0) return rc;
    CompanionService& self = service(userdata);
    const CompanionReply set = self.control_->setShowChanges(on != 0);
    // sd_bus_error_set copies both texts, so the temporary string may go, and returns a negative
    // errno, which makes sd-bus send this error as the reply.
    if (!set) return sd_bus_error_set(error, errorName(set.fault), set.message().c_str());
    trace("companion bus: changes %s on screen", on ? "shown" : "no longer shown");
    // Only the setter's own reply follows from this; PropertiesChanged goes out when changed() is
    // called.
    return 1;
  }
  static int configFile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
    // A D-Bus string must be UTF-8: a name that is not is sent escaped.
    return sd_bus_message_append(
        reply, "s", escapedName(service(userdata).control_->status().configFile.native()).c_str());
  }

  // The reply waits for the push, which the window runs on its worker
  // thread: the call is kept and answered when the push is done.
  static int applyProfile(sd_bus_message* call, void* userdata, sd_bus_error*) {
    int32_t profile = 0;
    if (const int rc = sd_bus_message_read(call, "i", &profile); rc < 0) return rc;
    trace("companion bus: ApplyProfile(%d) from %s", profile,
          sd_bus_message_get_sender(call) ? sd_bus_message_get_sender(call) : "?");
    CompanionService& self = service(userdata);
    // Keeps the message alive after this function returns. The callback gives the reference back,
    // so it must run exactly once: never would leave the caller waiting, and twice would release
    // the message too often.
    sd_bus_message_ref(call);
    // The service may be gone when a late push ends (the program is
    // shutting down): the kept call holds its connection.
    self.control_->applyProfile(profile, [call, &self, alive = std::weak_ptr<int>(self.alive_)](
                                             const CompanionReply& answer) {
      // replyTo is static and needs nothing but the call, so it works even when the service no
      // longer exists. self may be used only after alive was locked.
      CompanionService::replyTo(call, answer);
      sd_bus_message_unref(call);
      if (alive.lock()) self.afterSend();
    });
    // A positive result tells sd-bus that the call is taken care of, although its reply may still
    // be to come.
    return 1;
  }
  static int reload(sd_bus_message* call, void* userdata, sd_bus_error*) {
    trace("companion bus: Reload from %s",
          sd_bus_message_get_sender(call) ? sd_bus_message_get_sender(call) : "?");
    CompanionService& self = service(userdata);
    // Unlike ApplyProfile, this is answered before the handler returns, with whatever reload()
    // gives back.
    self.reply(call, self.control_->reload());
    return 1;
  }
  static int showWindow(sd_bus_message* call, void* userdata, sd_bus_error*) {
    CompanionService& self = service(userdata);
    self.reply(call, self.control_->showWindow());
    return 1;
  }
  // The program in front, from the desktop: checked here, so the source
  // gets only short printable names.
  static int activeProgramChanged(sd_bus_message* call, void* userdata, sd_bus_error*) {
    // Points into the message, so it is valid only while the call is being handled; a handler that
    // wants to keep the name must copy it.
    const char* program = nullptr;
    if (const int rc = sd_bus_message_read(call, "s", &program); rc < 0) return rc;
    CompanionService& self = service(userdata);
    // A refusal's reply may be nothing at all (0): the desktop may send its
    // reports without asking for one.
    int rc = 0;
    bool refused = true;
    // The checks run in order and the first that fails decides the reply: the sender, then the
    // text, then whether anyone listens. A sender of another user gets AccessDenied whatever name
    // it sent.
    if (!fromThisUser(call))
      rc = sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.AccessDenied",
                                      "only programs of the companion's user report windows");
    else if (const std::string problem = reportedProgramProblem(program); !problem.empty())
      rc = sd_bus_reply_method_errorf(call, kBadArgumentError, "the program name %s",
                                      problem.c_str());
    else if (!self.activeProgram_)
      rc = sd_bus_reply_method_errorf(
          call, kNotFollowingError,
          "the companion does not follow windows through its bus object now");
    else
      refused = false;
    // A refused report has had its reply already, so it also returns 1, and the handler below
    // never sees the name.
    if (refused) {
      if (rc < 0) trace("companion bus: reply not sent (%s)", std::strerror(-rc));
      self.afterSend();
      return 1;
    }
    // Runs before the reply, so a caller that waits for the answer knows its report has been
    // passed on.
    self.activeProgram_(program);
    rc = sd_bus_reply_method_return(call, "");
    if (rc < 0) trace("companion bus: reply not sent (%s)", std::strerror(-rc));
    self.afterSend();
    return 1;
  }
};

namespace {

// The interface that serve() registers. The properties marked as emitting changes are the ones
// changed() announces by name, so a rename must be made in both places. ConfigFile is declared
// constant, which lets clients keep the value they read, and changed() has no entry for it. The
// signatures must match what the handlers read and append.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Profile", "i", CompanionHandlers::profile, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("UserProfile", "i", CompanionHandlers::userProfile, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("DpiLevel", "i", CompanionHandlers::dpiLevel, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Language", "s", CompanionHandlers::language, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("WindowShown", "b", CompanionHandlers::windowShown, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("ShowChanges", "b", CompanionHandlers::showChanges,
                             CompanionHandlers::setShowChanges, 0,
                             SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("ConfigFile", "s", CompanionHandlers::configFile, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD_WITH_NAMES("ApplyProfile", "i", SD_BUS_PARAM(profile), "", ,
                             CompanionHandlers::applyProfile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reload", "", "", CompanionHandlers::reload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ShowWindow", "", "", CompanionHandlers::showWindow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("ActiveProgramChanged", "s", SD_BUS_PARAM(program), "", ,
                             CompanionHandlers::activeProgramChanged, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL_WITH_NAMES("ProfileChanged", "i", SD_BUS_PARAM(profile), 0),
    SD_BUS_SIGNAL_WITH_NAMES("DpiLevelChanged", "i", SD_BUS_PARAM(level), 0),
    SD_BUS_VTABLE_END};

}  // namespace

std::unique_ptr<CompanionService> CompanionService::open(CompanionControl& control,
                                                         std::string* why) {
  std::unique_ptr<CompanionService> service = claim(why);
  // Null from either step means running without the bus. If serve() fails, the service is
  // destroyed here, and closing its connection gives the name back.
  if (!service || !service->serve(control)) return nullptr;
  // What arrived while the name was requested.
  service->process();
  return service;
}

std::unique_ptr<CompanionService> CompanionService::claim(std::string* why) {
  std::unique_ptr<CompanionService> service(new CompanionService);
  // Traces the reason and hands it to the caller if one was asked for. Each use returns at once,
  // which destroys the half-made service.
  auto fail = [&](const std::string& reason) {
    trace("companion bus: %s; running without it", reason.c_str());
    if (why) *why = reason;
    return nullptr;
  };
  if (const int rc = sd_bus_open_user(&service->bus_); rc < 0) {
    // Leaves the destructor nothing to close.
    service->bus_ = nullptr;
    return fail(std::string("no session bus (") + std::strerror(-rc) + ")");
  }
  // No queueing behind another owner: the single-instance lock already
  // keeps a second companion from running, so an owner is a stranger.
  if (const int rc = sd_bus_request_name(service->bus_, kName, 0); rc < 0)
    return fail(std::string("cannot own ") + kName + " (" +
                (rc == -EEXIST ? "another process owns it" : std::strerror(-rc)) + ")");
  // Calls can arrive from now on although no object exists yet. They wait in the connection until
  // process(), so serve() has to come before it.
  trace("companion bus: %s owned on the session bus", kName);
  return service;
}

bool CompanionService::serve(CompanionControl& control) {
  // Set before the object is added, because every handler relies on it. The service keeps only a
  // pointer, so control must outlive it.
  control_ = &control;
  // slot_ keeps the object registered; the base class releases it before it closes the connection.
  if (const int rc = sd_bus_add_object_vtable(bus_, &slot_, kObject, kInterface, kVtable, this);
      rc < 0) {
    trace("companion bus: cannot add the object (%s); running without it", std::strerror(-rc));
    return false;
  }
  trace("companion bus: %s serves %s", kName, kObject);
  return true;
}

// The members go here, alive_ among them, which is how a push still running for applyProfile
// learns that it must not touch the service.
CompanionService::~CompanionService() = default;

// Handling messages queues replies, so the write state is looked at again afterwards.
void CompanionService::process() {
  processMessages("companion bus");
  afterSend();
}

// sd-bus asks for POLLOUT while it has output it could not write yet. writeWatch_ hears only of a
// change: true when output starts to wait, false once it is gone. Without this a reply held back
// by a full socket could stay there until something else wakes the loop.
void CompanionService::afterSend() {
  const bool wanted = (events() & POLLOUT) != 0;
  if (wanted == writeWanted_) return;
  writeWanted_ = wanted;
  if (writeWatch_) writeWatch_(wanted);
}

void CompanionService::replyTo(sd_bus_message* call, const CompanionReply& answer) {
  // The message goes in through "%s", so a percent sign in it is not taken as a format. A reply
  // that cannot be sent is only traced.
  const int rc = answer ? sd_bus_reply_method_return(call, "")
                        : sd_bus_reply_method_errorf(call, errorName(answer.fault), "%s",
                                                     answer.message().c_str());
  if (rc < 0) trace("companion bus: reply not sent (%s)", std::strerror(-rc));
}

// For answers given while the service surely exists; applyProfile's late callback uses replyTo and
// tests alive_ itself.
void CompanionService::reply(sd_bus_message* call, const CompanionReply& answer) {
  replyTo(call, answer);
  afterSend();
}

// changes is a set of bits, so one call can announce several properties together. Profile and
// DpiLevel also have signals of their own: with both bits set, one PropertiesChanged goes out,
// then ProfileChanged, then DpiLevelChanged. After a failure the remaining signals are left out.
void CompanionService::changed(const CompanionStatus& now, uint8_t changes) {
  std::vector<const char*> names;
  if (changes & kProfileChange) names.push_back("Profile");
  if (changes & kUserProfileChange) names.push_back("UserProfile");
  if (changes & kDpiLevelChange) names.push_back("DpiLevel");
  if (changes & kLanguageChange) names.push_back("Language");
  if (changes & kWindowShownChange) names.push_back("WindowShown");
  if (changes & kShowChangesChange) names.push_back("ShowChanges");
  if (names.empty()) return;
  // sd-bus finds the end of the list by this null pointer.
  names.push_back(nullptr);
  // sd-bus gets the new values by calling the getters of kVtable, so control_ must already report
  // the new state when this runs. The two signals below take theirs from `now`.
  int rc = sd_bus_emit_properties_changed_strv(bus_, kObject, kInterface,
                                               const_cast<char**>(names.data()));
  if (rc >= 0 && (changes & kProfileChange))
    rc = sd_bus_emit_signal(bus_, kObject, kInterface, "ProfileChanged", "i", now.profile);
  if (rc >= 0 && (changes & kDpiLevelChange))
    rc = sd_bus_emit_signal(bus_, kObject, kInterface, "DpiLevelChanged", "i", now.dpiLevel);
  if (rc < 0) trace("companion bus: change not announced (%s)", std::strerror(-rc));
  afterSend();
}

// ---------------------------------------------------------------------------

std::unique_ptr<CompanionClient> CompanionClient::find() {
  std::unique_ptr<CompanionClient> client(new CompanionClient);
  if (const int rc = sd_bus_open_user(&client->bus_); rc < 0) {
    client->bus_ = nullptr;
    trace("companion bus: no session bus (%s): no companion to ask", std::strerror(-rc));
    return nullptr;
  }
  // Applies to the calls that give no timeout of their own; call() passes the longer one for
  // pushes.
  sd_bus_set_method_call_timeout(client->bus_, callTimeoutUs());
  ErrorRef error;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  // Asks the daemon, not the companion, so one that is hung is still found here and shows itself
  // at the first real call.
  const int rc = sd_bus_call_method(client->bus_, kBusService, kBusObject, kBusInterface,
                                    "NameHasOwner", &error.error, &reply, "s", kName);
  if (rc >= 0 && sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
  sd_bus_message_unref(reply);
  if (rc < 0) {
    trace("companion bus: cannot ask the session bus (%s)",
          error.error.message ? error.error.message : std::strerror(-rc));
    return nullptr;
  }
  if (!owned) {
    trace("companion bus: no companion owns %s", kName);
    return nullptr;
  }
  // The old message was released above. If the next call fails without setting reply, the unref
  // below must find null and not that message again.
  reply = nullptr;
  uint32_t pid = 0;
  // The process id is an extra: when it cannot be had, pid_ keeps its initial value and the client
  // is returned all the same.
  if (sd_bus_call_method(client->bus_, kBusService, kBusObject, kBusInterface,
                         "GetConnectionUnixProcessID", nullptr, &reply, "s", kName) >= 0 &&
      sd_bus_message_read(reply, "u", &pid) >= 0)
    client->pid_ = static_cast<int>(pid);
  sd_bus_message_unref(reply);
  return client;
}

// Tells only that the name still has an owner, not that the owner responds. If the bus cannot be
// asked, the answer is no.
bool CompanionClient::stillRunning() {
  sd_bus_message* reply = nullptr;
  int owned = 0;
  const int rc = sd_bus_call_method(bus_, kBusService, kBusObject, kBusInterface, "NameHasOwner",
                                    nullptr, &reply, "s", kName);
  if (rc >= 0 && sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
  sd_bus_message_unref(reply);
  return rc >= 0 && owned;
}

CompanionClient::~CompanionClient() {
  sd_bus_flush_close_unref(bus_);
}

CompanionClient::ConfigAnswer CompanionClient::configFile() {
  ConfigAnswer answer;
  ErrorRef error;
  char* value = nullptr;
  const int rc = sd_bus_get_property_string(bus_, kName, kObject, kInterface, "ConfigFile",
                                            &error.error, &value);
  // Only a timeout or a missing reply while the name is still owned leaves answered false. If the
  // name has gone by then, or the error is of another kind, answered is true and file stays empty.
  // stillRunning() is asked only after a timeout, since the first test settles the other cases.
  if (rc < 0) {
    trace("companion bus: ConfigFile not read (%s)",
          error.error.message ? error.error.message : std::strerror(-rc));
    // No reply in time (or the connection broke meanwhile) while the name
    // is still owned: the companion is there and does not answer.
    answer.answered =
        !(rc == -ETIMEDOUT || sd_bus_error_has_name(&error.error, SD_BUS_ERROR_NO_REPLY) ||
          sd_bus_error_has_name(&error.error, SD_BUS_ERROR_TIMEOUT)) ||
        !stillRunning();
    return answer;
  }
  answer.answered = true;
  // Undoes the escaping the service applied to make the name valid UTF-8. If the text cannot be
  // turned back, file stays empty although the companion answered.
  if (const auto bytes = bytesOfEscapedName(value ? value : ""))
    answer.file = std::filesystem::path(*bytes);
  // sd-bus allocated the string for the caller, who must free it; null is fine here.
  std::free(value);
  return answer;
}

// The common path of the three methods. In the result, reached says whether the companion answered
// at all and reply holds its refusal, if there was one.
CompanionCall CompanionClient::call(const char* method, const char* signature, int32_t argument) {
  CompanionCall result;
  ErrorRef error;
  sd_bus_message* request = nullptr;
  // Each step runs only if the one before it worked, so rc holds the first failure and a single
  // unref below covers every way through.
  int rc = sd_bus_message_new_method_call(bus_, &request, kName, kObject, kInterface, method);
  // Never start anything to own the name: only a running companion answers.
  if (rc >= 0) rc = sd_bus_message_set_auto_start(request, 0);
  // An empty signature sends no argument. Any other must be "i", since an int32_t is what gets
  // passed.
  if (rc >= 0 && *signature) rc = sd_bus_message_append(request, signature, argument);
  if (rc >= 0) rc = sd_bus_call(bus_, request, kPushCallTimeoutUs, &error.error, nullptr);
  sd_bus_message_unref(request);
  if (rc >= 0) {
    result.reached = true;
    return result;
  }
  // When no error name was set, as can happen if the request could not be built, this gives None
  // and the result says "not reached".
  const CompanionFault fault = faultOfError(error.error.name);
  const std::string message = error.error.message ? error.error.message : std::strerror(-rc);
  trace("companion bus: %s failed: %s (%s)", method, message.c_str(),
        error.error.name ? error.error.name : "no error name");
  // Any other error (no reply, the name gone, a broken connection) means the
  // companion was not reached.
  if (fault == CompanionFault::None) return result;
  // The companion answered and refused: kNoMouseError, for example, gives reached true and a reply
  // with the fault NoMouse.
  result.reached = true;
  result.reply = CompanionReply::failed(fault, message);
  return result;
}

// An empty optional means the value could not be read, which callers must keep apart from false.
std::optional<bool> CompanionClient::showChanges() {
  ErrorRef error;
  sd_bus_message* reply = nullptr;
  int rc = sd_bus_get_property(bus_, kName, kObject, kInterface, "ShowChanges", &error.error,
                               &reply, "b");
  int on = 0;
  if (rc >= 0) rc = sd_bus_message_read(reply, "b", &on);
  sd_bus_message_unref(reply);
  if (rc < 0) {
    trace("companion bus: ShowChanges not read (%s)",
          error.error.message ? error.error.message : std::strerror(-rc));
    return std::nullopt;
  }
  return on != 0;
}

// Sorts errors as call() does, but sets a property, so it waits only for the timeout set in
// find().
CompanionCall CompanionClient::setShowChanges(bool on) {
  CompanionCall result;
  ErrorRef error;
  const int rc = sd_bus_set_property(bus_, kName, kObject, kInterface, "ShowChanges", &error.error,
                                     "b", on ? 1 : 0);
  if (rc >= 0) {
    result.reached = true;
    return result;
  }
  const CompanionFault fault = faultOfError(error.error.name);
  const std::string message = error.error.message ? error.error.message : std::strerror(-rc);
  trace("companion bus: ShowChanges not set: %s", message.c_str());
  if (fault == CompanionFault::None) return result;
  result.reached = true;
  result.reply = CompanionReply::failed(fault, message);
  return result;
}

// Blocks until the push is over, because the service replies only then; call() allows 600 s for
// it.
CompanionCall CompanionClient::applyProfile(int32_t profile) {
  return call("ApplyProfile", "i", profile);
}

CompanionCall CompanionClient::reload() {
  // With the empty signature the 0 is only a filler and is not sent.
  return call("Reload", "", 0);
}

CompanionCall CompanionClient::showWindow() {
  return call("ShowWindow", "", 0);
}

}  // namespace qk5
