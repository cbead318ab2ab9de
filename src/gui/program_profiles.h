// Profiles per program in the window: the follower driven from the event
// loop (the active-window watch's descriptor on a socket notifier, the
// switch handed to the window's owner of the profile in force), and the "Program profiles"
// dialog that lists, adds and removes rules. The decisions are the core's
// (FocusFollowing, AppProfileRules); these classes only wire them to Qt.
#pragma once

#include <QDialog>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QVBoxLayout;

namespace qk5 {

struct AppState;
class ActiveWindowWatch;
class FocusFollowing;
class ProfileOwner;

class ProgramProfiles : public QObject {
  Q_OBJECT

 public:
  // Starts following at once: the active window's rule, if any, is pushed.
  ProgramProfiles(AppState& state, ProfileOwner& owner, ActiveWindowWatch& watch,
                  QObject* parent = nullptr);
  ~ProgramProfiles() override;

  // The user applied the current profile themselves.
  void userApplied(int profile);
  // Hide while a program's rule is in force: the settings are reloaded from
  // that profile (what the mouse runs, with any DPI level it reported since),
  // dropping edits not applied, as hide does with the user's own profile.
  // False, doing nothing, when the user's profile is in force.
  bool hideUnderRule();
  // The program whose rule is in force (the mouse runs another profile than
  // the user's); nothing when the user's profile is. A push after sleep then
  // records nothing.
  std::optional<std::string> ruleInForce() const;
  // No more switches; a running one ends first (before the shutdown
  // sequence, whose report must be the mouse's last).
  void stop();

 private:
  AppState& state_;
  ProfileOwner& owner_;
  ActiveWindowWatch& watch_;
  std::unique_ptr<FocusFollowing> following_;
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
