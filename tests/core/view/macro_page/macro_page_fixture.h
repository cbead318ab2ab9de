// A macro page over a store of its own and a temporary program folder.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/config/app_settings.h"
#include "core/macro/macro_store.h"
#include "core/view/macro_manager.h"
#include "support/temp_folder.h"

namespace qk5::test {

// Members are built in declaration order, so page_ stands last and can take store_ and app_. The
// constructor body then loads the settings into app_, when the page already exists.
class MacroPageTest : public ::testing::Test {
 protected:
  MacroPageTest() { loadAppSettings(app_, folder_.path()); }

  // Puts user macros into the store as a file load would, then enters the page.
  void load(std::initializer_list<std::u16string> names, int32_t current = -1) {
    store_.edit([&](MacroContents& m) {
      int i = 0;
      for (const std::u16string& name : names) {
        MacroRecord& record = m.user.at(i++);
        // The slot may hold an earlier macro; a fresh record drops its steps and repeat mode.
        record = MacroRecord{};
        setName(record, name);
        record.repeatCount = 1;
      }
      m.user.count = static_cast<int16_t>(names.size());
      // Without a given index the last macro becomes current; an empty list gives 0 - 1 = -1, no
      // macro.
      m.currentMacro = current >= 0 ? current : static_cast<int32_t>(names.size()) - 1;
    });
    page_.manager.enterPage();
  }

  // Writes only to the store. A page that already shows this macro needs a refresh, a selection or
  // enterPage() afterwards.
  void setSteps(int macro, const std::vector<MacroStep>& steps) {
    store_.edit([&](MacroContents& m) {
      MacroRecord& record = m.user.at(macro);
      record.stepCount = static_cast<uint8_t>(steps.size());
      for (std::size_t i = 0; i < steps.size(); ++i) setStep(record, i, steps[i]);
    });
  }

  MacroRecord macro(int i) const { return store_.snapshotUserMacro(i); }
  // Takes a single snapshot, so the count and the steps come from the same state of the record.
  std::vector<MacroStep> stepsOf(int i) const {
    const MacroRecord record = macro(i);
    std::vector<MacroStep> steps;
    for (std::size_t s = 0; s < record.stepCount; ++s) steps.push_back(stepOf(record, s));
    return steps;
  }
  std::vector<std::u16string> names() const {
    std::vector<std::u16string> list;
    for (int i = 0; i < store_.userMacroCount(); ++i) list.push_back(nameOf(macro(i)));
    return list;
  }

  MacroPageState& state() { return page_.state; }

  TempFolder folder_;
  AppSettings app_;
  MacroStore store_;
  MacroPage page_{store_, app_};
};

}  // namespace qk5::test
