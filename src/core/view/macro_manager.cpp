/*
 * Carries out the macro page's commands, working on two things in step: the macros in the store
 * and the MacroPageState that the page's controls are filled from. Most commands change the store
 * inside an edit call first and then adjust the list and fields to match, so line n of the macro
 * list stands for user macro n. After a change of macro, the step list model is asked to refresh
 * the steps.
 */
#include "core/view/macro_manager.h"

#include <algorithm>
#include <utility>

#include "core/base/text.h"
#include "core/config/app_settings.h"
#include "core/macro/macro_store.h"

namespace qk5 {

// Keeps references only, so all four objects must outlive the manager; MacroPage declares its
// state and steps ahead of the manager, so they are built first and destroyed last.
MacroManager::MacroManager(MacroStore& store, const AppSettings& app, MacroPageState& page,
                           StepListModel& steps)
    : store_(store), app_(app), page_(page), steps_(steps) {}

void MacroManager::enterPage() {
  page_.nameField = {};
  page_.repeatField = {};
  page_.macroList.clear();
  page_.stepList.clear();
  fillMacroList();
}

// The two line counts describe the step list, so they return to 0 together with its lines.
void MacroManager::clearFieldsForNoMacro() {
  page_.nameField.text.clear();
  page_.repeatField = {u"1", false};
  page_.stepList.clear();
  page_.pressLineCount = 0;
  page_.releaseLineCount = 0;
}

void MacroManager::fillMacroList() {
  // The macros may have been replaced: an open in-place edit stores nothing.
  page_.openEdit.reset();
  const auto [names, current] = store_.read([](const MacroContents& m) {
    std::vector<std::u16string> list;
    for (int i = 0; i < m.user.count && i < kMaxUserMacros; ++i)
      list.push_back(nameOf(m.user.at(i)));
    return std::pair{std::move(list), m.currentMacro};
  });
  page_.macroList.clear();
  page_.macroList.lines = names;
  if (names.empty()) {
    // Nothing left to show: the previous macro's steps and name go too.
    clearFieldsForNoMacro();
    return;
  }
  const int32_t line = std::clamp(current, 0, page_.macroList.count() - 1);
  store_.edit([line](MacroContents& m) { m.currentMacro = line; });
  selectMacro(line);
}

void MacroManager::selectMacro(int32_t line) {
  if (!page_.macroList.contains(line)) return;
  page_.macroList.select(line);
  store_.edit([line](MacroContents& m) { m.currentMacro = line; });
  page_.nameField.text = page_.macroList.lines[static_cast<std::size_t>(line)];
  steps_.refreshStepList(line);
}

void MacroManager::setNameFieldText(std::u16string text) {
  page_.nameField.text = std::move(text);
}

// The text is kept as typed; save() is where it is parsed and limited.
void MacroManager::setRepeatFieldText(std::u16string text) {
  page_.repeatField.text = std::move(text);
}

void MacroManager::add() {
  // Set ahead of the checks, so the focus goes to the macro list even when nothing is added.
  page_.focus = MacroPageFocus::MacroList;
  const std::u16string name(storableName(page_.nameField.text));
  const int16_t count = store_.userMacroCount();
  if (count >= kMaxUserMacros || name.empty()) return;
  // A result equal to the count means that no macro has this name, and it is also the index for
  // the new one: with three macros an unknown name gives 3. An empty store gives 0 without a
  // search.
  const int found = count > 0 ? store_.findUserMacro(name) : 0;
  store_.edit([&](MacroContents& m) {
    m.currentMacro = found;
    if (found != m.user.count) return;
    MacroRecord& record = m.user.at(found);
    setName(record, name);
    record.repeatMode = kRepeatOnce;
    record.repeatCount = 1;
    record.stepCount = 0;
    ++m.user.count;
  });
  // `count` was read before the edit raised the stored number, so equality still tells that a
  // macro was appended.
  if (found == count) page_.macroList.lines.push_back(name);
  page_.macroList.select(found);
  // The name field shows the name as stored, and the step list the selected
  // macro's steps (also when the name already existed).
  page_.nameField.text = name;
  steps_.refreshStepList(found);
}

void MacroManager::deleteMacro() {
  LineList& list = page_.macroList;
  if (list.lines.empty() || page_.recorder.recording) return;
  const int32_t d = list.selection;
  if (!list.contains(d)) return;
  const int32_t e = d > 0 ? d - 1 : 0;
  page_.openEdit.reset();  // the macros behind the deleted one move up
  store_.edit([&](MacroContents& m) {
    const int32_t count = m.user.count;
    if (d >= count) return;
    // With four macros and d = 1, macro 2 goes to 1 and 3 to 2; slot 3 is then reset and falls
    // outside the count.
    for (int32_t i = d; i + 1 < count; ++i) m.user.at(i) = m.user.at(i + 1);
    MacroRecord& freed = m.user.at(count - 1);
    freed.repeatMode = kRepeatOnce;
    freed.repeatCount = 1;
    freed.stepCount = 0;
    m.user.count = static_cast<int16_t>(count - 1);
    m.currentMacro = e;
  });
  list.lines.erase(list.lines.begin() + d);
  list.select(e);
  if (list.lines.empty()) {
    clearFieldsForNoMacro();
  } else {
    page_.nameField.text = list.lines[static_cast<std::size_t>(e)];
  }
  steps_.refreshStepList(e);
}

Result MacroManager::save() {
  // The limits make the later cast to uint16_t lossless: 0 becomes 1 and 70000 becomes 65535.
  int32_t repeatCount = parseDecimal(page_.repeatField.text);
  if (repeatCount < 1) {
    repeatCount = 1;
    page_.repeatField.text = u"1";
  } else if (repeatCount > kMaxRepeatCount) {
    repeatCount = kMaxRepeatCount;
    page_.repeatField.text = decimalText(kMaxRepeatCount);
  }
  store_.edit([repeatCount](MacroContents& m) {
    // Without macros there is no current macro to take the number.
    if (m.currentMacro >= 0 && m.currentMacro < m.user.count)
      m.user.at(m.currentMacro).repeatCount = static_cast<uint16_t>(repeatCount);
  });
  return writeUserMacros(userMacroPath(app_), store_);
}

// The mode is assigned whole, so switching this one on ends repeat-until-stopped. Switching it off
// leaves the stored repeatCount alone although the field shows 1; a save in that state stores the
// 1.
void MacroManager::toggleRepeatCounted() {
  const auto shown = store_.edit([](MacroContents& m) -> std::optional<TextField> {
    // Deleting the last macro leaves currentMacro at 0 with a count of 0, so the upper check is
    // needed too.
    if (m.currentMacro < 0 || m.currentMacro >= m.user.count) return std::nullopt;
    MacroRecord& record = m.user.at(m.currentMacro);
    if (record.repeatMode & kRepeatCounted) {
      record.repeatMode = kRepeatOnce;
      return TextField{u"1", false};
    }
    record.repeatMode = kRepeatCounted;
    return TextField{decimalText(record.repeatCount), true};
  });
  if (shown) page_.repeatField = *shown;
}

void MacroManager::toggleRepeatUntilStopped() {
  const auto shown = store_.edit([](MacroContents& m) -> std::optional<TextField> {
    if (m.currentMacro < 0 || m.currentMacro >= m.user.count) return std::nullopt;
    MacroRecord& record = m.user.at(m.currentMacro);
    if (record.repeatMode & kRepeatUntilStopped) {
      record.repeatMode = kRepeatOnce;
      return std::nullopt;  // the field keeps its text and state
    }
    record.repeatMode = kRepeatUntilStopped;
    return TextField{u"1", false};
  });
  if (shown) page_.repeatField = *shown;
}

std::optional<MacroFileRead> MacroManager::importMacros(const std::filesystem::path& path) {
  if (page_.recorder.recording) return std::nullopt;
  const MacroFileRead read = readUserMacros(path, store_);
  // Runs whatever the read reported, because the list must follow what the store now holds.
  fillMacroList();
  return read;
}

// Writes the store's contents, so a repeat count typed since the last save is not included.
Result MacroManager::exportMacros(const std::filesystem::path& path) {
  return writeUserMacros(path, store_);
}

}  // namespace qk5
