/*
 * Changes the profile in force and queues pushes for a worker, so that commands need not wait for
 * the mouse. A command that changes profile reads it whole from config.ini, replaces the state
 * only if that worked, and then queues a snapshot. The end of a push comes back through the post
 * function, where the count of outstanding pushes is lowered and the callbacks run. A reload uses
 * that count to see whether the mouse may be receiving outdated settings.
 */
#include "core/session/profile_owner.h"

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/ini_file.h"
#include "core/config/profile.h"
#include "core/session/app_state.h"
#include "core/session/mouse_session.h"

namespace qk5 {
namespace {

// Reads profile `profile` of `state`'s config.ini into a copy of the settings
// shown: the file read whole under the lock, refused when it cannot be read
// or lacks the section (an empty section would read as a profile of zeros).
struct ProfileRead {
  // Must be tested before `settings` is used: after a failure those are still just the copy of
  // what is shown.
  Result file;
  MouseSettings settings;
};
// `what` ends the error sentence: profile 3 with "is not sent" gives "..., so profile 3 is not
// sent". The state itself is left alone, so a failed read costs the caller nothing.
ProfileRead readWholeProfile(const AppState& state, int32_t profile, const char* what) {
  ProfileRead read{Result(), state.settings};
  const std::filesystem::path& file = state.app.configPath;
  auto lock = ini::lock();
  const IniDocument config = IniDocument::load(file);
  lock.unlock();
  if (config.failed()) {
    read.file = Result::failure(config.problem(), file);
    return read;
  }
  const std::u16string section = profileSectionName(profile, false, state.app.templateLanguage);
  if (!holdsProfile(config, section)) {
    read.file =
        Result::failure("'" + file.string() + "' " +
                            (config.exists() ? "holds no [" + utf16ToUtf8(section) + "] section"
                                             : std::string("is missing")) +
                            ", so profile " + std::to_string(profile) + " " + what,
                        file);
    return read;
  }
  readProfile(config, section, read.settings);
  return read;
}

}  // namespace

// The worker's function holds a reference to the session, so the session must outlive this owner.
ProfileOwner::ProfileOwner(AppState& state, MouseSession& session, Post post)
    : state_(state),
      post_(std::move(post)),
      worker_([&session](PushJob& job) { return session.push(job); }) {}

ProfileOwner::~ProfileOwner() {
  // The worker is stopped first. A completion already posted may still run after the owner is
  // gone; it then finds the flag false and returns before touching any member.
  stop();
  *alive_ = false;
}

void ProfileOwner::stop() {
  stopped_ = true;
  worker_.stop();
}

void ProfileOwner::push(PushPolicy policy,
                        std::function<void(const PushJob&, const PushResult&)> done,
                        std::string program, std::chrono::steady_clock::time_point notBefore) {
  // The fields the push derives (cycle buttons, DPI codes, the LED sent) are
  // set here, on the owner's thread, for the threads that read them.
  deriveSentFields(state_.settings);
  // The job holds its own copies of the settings, path and profile number. If profile 2 is queued
  // and the state then moves to profile 4, this job still carries 2.
  PushJob job{.settings = state_.settings,
              .target = PushTarget{state_.app.configPath, state_.app.currentProfile},
              .policy = policy,
              .program = std::move(program),
              .notBefore = notBefore,
              .finished = {}};
  job.finished.push_back([post = post_, alive = alive_, done = std::move(done), this](
                             const PushJob& sent, const PushResult& result) {
    // The job and the result are copied into the posted function because the references may not
    // last until it runs. `this` is used only after the alive check.
    post([alive, done, sent, result, this] {
      if (!*alive) return;
      // Lowered before the callbacks, so a reload called from one of them does not count this
      // finished push as still under way.
      --outstanding_;
      if (onPushed) onPushed(sent, result);
      if (done) done(sent, result);
    });
  });
  // Copied out because the job is moved into the request on the next line, and the name is needed
  // after it.
  std::string asked = job.program;
  if (!worker_.request(std::move(job))) return;
  // Counting after the request relies on post_ running completions later on this thread; the
  // completion then cannot lower the count before it is raised.
  ++outstanding_;
  lastPolicy_ = policy;
  lastProgram_ = std::move(asked);
}

void ProfileOwner::pushAfterConnect(std::chrono::steady_clock::time_point connected,
                                    std::function<void(const PushResult&)> done) {
  if (stopped_) return;
  push(
      PushPolicy::RecordFirst,
      [done = std::move(done)](const PushJob&, const PushResult& result) {
        if (done) done(result);
      },
      {}, connected + kFirstPushDelay);
}

void ProfileOwner::applyShown() {
  if (stopped_) return;
  const int32_t profile = state_.app.currentProfile;
  // Sends the settings in memory without reading the file, so edits not yet saved go to the mouse
  // too.
  push(PushPolicy::RecordFirst, {});
  if (onUserApplied) onUserApplied(profile);
}

void ProfileOwner::applyRequested(int32_t profile, std::function<void(CompanionReply)> done) {
  if (stopped_) {
    done(CompanionReply::failed(CompanionFault::NoMouse, "the companion is shutting down"));
    return;
  }
  ProfileRead read = readWholeProfile(state_, profile, "is not applied");
  if (!read.file) {
    done(CompanionReply::failed(CompanionFault::File, read.file.message()));
    return;
  }
  // Settings and profile number change together and only after a good read, so the number always
  // names the profile the settings came from here.
  state_.settings = read.settings;
  state_.app.currentProfile = profile;
  trace("owner: profile %d applied at another program's request", profile);
  // The requester is answered when the push ends, with success only if all kPushReportCount
  // reports went through. onUserApplied below does not wait for that.
  push(PushPolicy::RecordWhenSent,
       [profile, done = std::move(done)](const PushJob&, const PushResult& result) {
         done(pushReply(profile, result.sent));
       });
  if (onUserApplied) onUserApplied(profile);
}

CompanionReload ProfileOwner::reload() {
  CompanionReload result;
  if (stopped_) {
    result.reply = CompanionReply::failed(CompanionFault::File, "the companion is shutting down");
    return result;
  }
  const int32_t current = state_.app.currentProfile;
  // Read before the macros, so a failure here returns with settings and macros both untouched.
  ProfileRead read = readWholeProfile(state_, current, "was not read again");
  if (!read.file) {
    result.reply =
        CompanionReply::failed(CompanionFault::File, read.file.message() + "; nothing changed");
    return result;
  }
  state_.settings = read.settings;
  result.macros.userPath = userMacroPath(state_.app);
  result.macros.user = readUserMacros(result.macros.userPath, state_.macros);
  result.macros.constPath = constMacroPath(state_.app);
  result.macros.constant = readConstMacros(result.macros.constPath, state_.macros);
  // The first unreadable file in this order supplies the reply, so the user macros' message wins
  // when both fail. The settings read above stay in force even then.
  for (const MacroFileRead* macros : {&result.macros.user, &result.macros.constant}) {
    if (macros->unreadable()) {
      result.reply = CompanionReply::failed(CompanionFault::File, macros->read.message());
      break;
    }
  }
  // A push of this profile is under way with what the file held before: the
  // mouse gets the profile as it is now right after it.
  if (outstanding_ > 0) {
    trace("owner: reload during a push; profile %d pushed again after it", current);
    // An automatic switch stays NoRecord and keeps its program name; after any other policy the
    // repeat uses RecordWhenSent.
    push(lastPolicy_ == PushPolicy::NoRecord ? PushPolicy::NoRecord : PushPolicy::RecordWhenSent,
         {}, lastProgram_);
  }
  trace("companion: profile %d and the macros read again%s", current,
        result.reply ? "" : " (with a problem)");
  return result;
}

// `done` gets a failure when the profile could not be read, and otherwise success once the push
// has ended, however many reports were taken; the number sent goes to the trace and to onPushed.
// Unlike a requested apply, this does not call onUserApplied.
void ProfileOwner::switchTo(int32_t profile, std::string program,
                            std::function<void(const Result&)> done) {
  if (stopped_) {
    done(Result::failure("the companion is shutting down"));
    return;
  }
  ProfileRead read = readWholeProfile(state_, profile, "is not sent");
  if (!read.file) {
    done(read.file);
    return;
  }
  state_.settings = read.settings;
  state_.app.currentProfile = profile;
  push(
      PushPolicy::NoRecord,
      [done = std::move(done)](const PushJob& sent, const PushResult& r) {
        trace("owner: profile %d in force for %s (%d of %d reports taken)", sent.target.profile,
              sent.program.c_str(), r.sent, kPushReportCount);
        done(Result());
      },
      std::move(program));
}

void ProfileOwner::resume(const std::optional<std::string>& ruleProgram) {
  if (stopped_) return;
  // A program name means a rule chose the profile in force, so it is sent again as an automatic
  // switch; without one it counts as the user's own. Nothing is read again from the file.
  push(ruleProgram ? PushPolicy::NoRecord : PushPolicy::RecordFirst, {},
       ruleProgram.value_or(std::string()));
}

}  // namespace qk5
