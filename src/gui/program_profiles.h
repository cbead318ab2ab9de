// Profiles per program in the window: the follower driven from the event
// loop (the active-window watch's descriptor on a socket notifier, the
// switch's push on a worker thread of its own), and the "Program profiles"
// dialog that lists, adds and removes rules. The decisions are the core's
// (FocusFollowing, AppProfileRules); these classes only wire them to Qt.
#pragma once

#include <QDialog>
#include <QObject>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QVBoxLayout;

namespace qk5 {

struct AppState;
class ActiveWindowWatch;
class FocusFollowing;
class MouseSession;
class PushWorker;

class ProgramProfiles : public QObject {
  Q_OBJECT

 public:
  // Starts following at once: the active window's rule, if any, is pushed.
  // `pushed(profile, sent)` runs on the switch's thread after each switch
  // that was sent (sent: the reports the mouse took).
  ProgramProfiles(AppState& state, MouseSession& session, ActiveWindowWatch& watch,
                  std::function<void(int profile, int sent)> pushed, QObject* parent = nullptr);
  ~ProgramProfiles() override;

  // The user applied the current profile themselves.
  void userApplied(int profile);
  // Hide while a program's rule is in force: the settings are reloaded from
  // that profile (what the mouse runs, with any DPI level it reported since),
  // dropping edits not applied, as hide does with the user's own profile.
  // False, doing nothing, when the user's profile is in force.
  bool hideUnderRule();
  // After sleep while a program's rule is in force: that profile again,
  // recording nothing (the user's push would record it as their own). False,
  // doing nothing, when the user's profile is in force.
  bool resumeUnderRule();
  // No more switches; a running one ends first (before the shutdown
  // sequence, whose report must be the mouse's last).
  void stop();

 private:
  AppState& state_;
  MouseSession& session_;
  ActiveWindowWatch& watch_;
  std::function<void(int, int)> pushed_;
  std::unique_ptr<FocusFollowing> following_;
  std::unique_ptr<PushWorker> worker_;
  std::atomic<int> target_{0};
  bool stopped_ = false;
};

class ProgramProfilesDialog : public QDialog {
  Q_OBJECT

 public:
  // `watch` (may be null) lists the programs with windows open.
  ProgramProfilesDialog(std::filesystem::path rulesFile, ActiveWindowWatch* watch,
                        QWidget* parent = nullptr);

 private:
  void addSourceLine(QVBoxLayout* layout, const ActiveWindowWatch* watch);
  void reload();
  void addRule();
  void removeRule();

  std::filesystem::path file_;
  QLabel* problem_ = nullptr;
  QTreeWidget* rules_ = nullptr;
  QComboBox* program_ = nullptr;
  QSpinBox* profile_ = nullptr;
};

}  // namespace qk5
