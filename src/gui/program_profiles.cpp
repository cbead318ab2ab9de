/*
 * Turns reports of the active window into profile switches, and offers a dialog to edit the rules
 * for them. A report goes from the watch to following_, which asks the owner for a switch and is
 * told when that has ended. stopped_ gates this path: once stop() has run, reports, finished
 * switches and the user's own choices no longer reach following_. The dialog shares no object with
 * ProgramProfiles except the watch it may be given; it works on the rules file, writing each
 * change at once and then reading the list back.
 */
#include "gui/program_profiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <set>

#include "core/base/text.h"
#include "core/base/trace.h"
#include "core/config/app_profiles.h"
#include "core/device/active_window.h"
#include "core/session/app_state.h"
#include "core/session/commands.h"
#include "core/session/profile_follower.h"
#include "core/session/profile_owner.h"
#include "gui/painter.h"

namespace qk5 {

ProgramProfiles::ProgramProfiles(AppState& state, ProfileOwner& owner, ActiveWindowWatch& watch,
                                 QObject* parent)
    : QObject(parent), state_(state), owner_(owner), watch_(watch) {
  // The switch callback goes through following_, which is still null while FocusFollowing is being
  // constructed, so it can run only after this assignment.
  following_ = std::make_unique<FocusFollowing>(
      state.app,
      [this](int profile) {
        owner_.switchTo(profile, following_->follower().targetProgram(),
                        [this](const Result& switched) {
                          if (!switched)
                            std::fprintf(stderr, "qk5mouse: %s.\n", switched.message().c_str());
                          // Told after a failed switch as well as a good one, so following_ learns
                          // of the end either way. A switch that ends after stop() is not passed
                          // on.
                          if (!stopped_) following_->pushFinished();
                        });
      },
      [](const std::string& problem) { std::fprintf(stderr, "qk5mouse: %s.\n", problem.c_str()); });
  // Set before the first process() below, so a report made during that call already finds its
  // handler.
  watch_.setHandler([this](const std::optional<WindowClass>& window) {
    following_->activeWindowChanged(window);
  });
  // A source fed over the companion's bus has no descriptor: its reports
  // come through the bus service's own notifier.
  if (watch_.fd() >= 0) {
    // The notifier is a child of this object and goes with it.
    auto* notifier = new QSocketNotifier(watch_.fd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      if (!stopped_) watch_.process();
    });
  }
  // Starts from the window that is active now instead of waiting for the next change of focus.
  following_->activeWindowChanged(watch_.active());
  watch_.process();
}

ProgramProfiles::~ProgramProfiles() {
  // The watch is only referenced and may live on, so its handler, which captures this object, has
  // to be taken out.
  stop();
}

void ProgramProfiles::userApplied(int profile) {
  if (!stopped_) following_->userApplied(profile);
}

// Selects the rule's profile in the state and returns true when it differs from the user's. With
// user profile 2 and 5 in force, 5 is selected; with 2 in both places nothing is done and the
// result is false. A failed selection is only traced, and the result is still true.
bool ProgramProfiles::hideUnderRule() {
  if (stopped_) return false;
  const ProfileFollower& follower = following_->follower();
  if (follower.inForce() == follower.userProfile()) return false;
  if (const Result read = selectProfileCommand(state_, follower.inForce()); !read)
    trace("window: hide: %s", read.message().c_str());
  return true;
}

std::optional<std::string> ProgramProfiles::ruleInForce() const {
  if (stopped_) return std::nullopt;
  const ProfileFollower& follower = following_->follower();
  // Compares profile numbers, as hideUnderRule() does: a rule that names the user's own profile
  // counts as no rule in force.
  if (follower.inForce() == follower.userProfile()) return std::nullopt;
  return follower.targetProgram();
}

// Can be called more than once; the destructor calls it again after an explicit stop. following_
// is kept, and the other methods test stopped_ before using it.
void ProgramProfiles::stop() {
  if (stopped_) return;
  stopped_ = true;
  watch_.setHandler({});
}

// --- the dialog ---------------------------------------------------------------

ProgramProfilesDialog::ProgramProfilesDialog(std::filesystem::path rulesFile,
                                             ActiveWindowWatch* watch, QWidget* parent)
    : QDialog(parent), file_(std::move(rulesFile)) {
  setWindowTitle(QStringLiteral("Program profiles"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(
      QStringLiteral("While a window of one of these programs is the active one, the mouse runs "
                     "its profile; otherwise your current profile. A program is its Wayland app "
                     "id, or the class or instance name of its X11 windows (WM_CLASS), any "
                     "case."),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  problem_ = new QLabel(this);
  problem_->setWordWrap(true);
  problem_->setStyleSheet(QStringLiteral("color: #ff6b6b"));
  layout->addWidget(problem_);

  rules_ = new QTreeWidget(this);
  rules_->setColumnCount(2);
  rules_->setHeaderLabels({QStringLiteral("Program"), QStringLiteral("Profile")});
  rules_->setRootIsDecorated(false);
  rules_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  layout->addWidget(rules_);
  auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
  connect(remove, &QPushButton::clicked, this, [this] { removeRule(); });
  auto* removeRow = new QHBoxLayout;
  removeRow->addStretch();
  removeRow->addWidget(remove);
  layout->addLayout(removeRow);

  auto* add = new QGroupBox(QStringLiteral("Add a rule"), this);
  auto* form = new QFormLayout(add);
  program_ = new QComboBox(add);
  program_->setEditable(true);
  // Called after problem_ and the list are in the layout, yet the line lands right under the
  // introduction, because it is inserted at index 1.
  addSourceLine(layout, watch);
  // The programs with windows open, by instance and by class name.
  if (watch) {
    // The set sorts the names and merges equal ones from several windows. It compares case, so a
    // window with instance "xterm" and class "XTerm" gives two entries, "XTerm" first.
    std::set<std::string> names;
    for (const WindowClass& c : watch->openPrograms())
      for (const std::string* name : {&c.instance, &c.className})
        if (!name->empty()) names.insert(*name);
    for (const std::string& name : names) program_->addItem(QString::fromStdString(name));
    watch->process();
  }
  // An editable combo box takes its first item as current text when filled; clearing it keeps a
  // program from being added that the user did not choose.
  program_->setCurrentText(QString());
  form->addRow(QStringLiteral("&Program:"), program_);
  profile_ = new QSpinBox(add);
  // The spin box keeps the number within the range for rules, so addRule() passes it on unchecked.
  profile_->setRange(kFirstRuleProfile, kLastRuleProfile);
  form->addRow(QStringLiteral("P&rofile:"), profile_);
  auto* addButton = new QPushButton(QStringLiteral("&Add"), add);
  connect(addButton, &QPushButton::clicked, this, [this] { addRule(); });
  form->addRow(QString(), addButton);
  layout->addWidget(add);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so closing arrives as rejected. Nothing is lost by it,
  // since each rule is written when added or removed.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Comes last because it fills problem_ and rules_, which must exist by then.
  reload();
}

void ProgramProfilesDialog::addSourceLine(QVBoxLayout* layout, const ActiveWindowWatch* watch) {
  // Where the windows come from ("Windows followed through KWin."), with
  // what the user can do when a better source is not usable yet.
  if (watch && watch->source().empty()) return;
  // Without a watch the line says that no window is followed; a watch whose source text is empty
  // gets no line at all.
  const std::string text = watch ? "Windows followed " + watch->source()
                                 : std::string(
                                       "No window is followed: no X11 display and no "
                                       "Wayland desktop that tells the window in front");
  auto* source = new QLabel(QString::fromStdString(text + "."), this);
  source->setObjectName(QStringLiteral("source"));
  source->setWordWrap(true);
  source->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->insertWidget(1, source);
}

// Rebuilds the list from the file, so it shows what is stored and not what was attempted. Clearing
// the tree deletes its items: a pointer to one is dead after this call.
void ProgramProfilesDialog::reload() {
  const AppProfileRules rules = AppProfileRules::load(file_);
  problem_->setText(QString::fromStdString(rules.problem()) +
                    (rules.malformed() ? QStringLiteral(".") : QString()));
  problem_->setVisible(rules.malformed());
  rules_->clear();
  for (const AppProfileRule& rule : rules.rules())
    rules_->addTopLevelItem(
        new QTreeWidgetItem({QString::fromStdString(rule.program), QString::number(rule.profile)}));
}

void ProgramProfilesDialog::addRule() {
  const std::string program = program_->currentText().trimmed().toStdString();
  // An empty string means the name is acceptable; otherwise the text completes the sentence shown
  // below. Spaces around the name are already trimmed, and the file is not touched on refusal.
  if (const std::string problem = programNameProblem(program); !problem.empty()) {
    QMessageBox::warning(
        this, windowTitle(),
        QStringLiteral("The program name %1.").arg(QString::fromStdString(problem)));
    return;
  }
  if (const AppProfilesChange change = setAppProfile(file_, program, profile_->value()); !change)
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("The rule was not added: %1.")
                             .arg(QString::fromStdString(change.file.message())));
  // Reached after a failed change too, so the list matches the file in both cases.
  reload();
}

void ProgramProfilesDialog::removeRule() {
  const QTreeWidgetItem* item = rules_->currentItem();
  // No row is current in an empty list, for example, and the button then does nothing.
  if (!item) return;
  // The program name alone picks the rule to remove; the profile column is not consulted.
  const AppProfilesChange change = removeAppProfile(file_, item->text(0).toStdString());
  if (!change.file)
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("The rule was not removed: %1.")
                             .arg(QString::fromStdString(change.file.message())));
  reload();
}

}  // namespace qk5
