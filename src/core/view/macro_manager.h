// The macro page (the advanced page): its macro list, name field and
// repeat-count field, and its commands: select, add, delete, save, the two
// repeat-mode switches, import and export. The step list and the recorder are
// their own models (step_list_model.h, recorder.h); MacroPage bundles all
// three over one MacroPageState.
//
// Commands change the macros in memory only; Save writes the language's macro
// file, Export a chosen one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/macro/macro_file.h"
#include "core/view/macro_page_state.h"
#include "core/view/recorder.h"
#include "core/view/step_list_model.h"

namespace qk5 {

class MacroStore;
struct AppSettings;

inline constexpr int32_t kMaxRepeatCount = 65535;

class MacroManager {
 public:
  MacroManager(MacroStore& store, const AppSettings& app, MacroPageState& page,
               StepListModel& steps);

  // The page was entered: the controls start empty, then fillMacroList().
  void enterPage();
  // Rebuilds the macro list from the store and selects the current macro
  // (limited to the last line). Also after the macros were reloaded (reset,
  // language switch). Without macros the fields and the step list empty.
  void fillMacroList();
  // The user selected line `line` of the macro list: it becomes the current
  // macro, its name goes into the name field and its steps into the step
  // list. A line outside the list does nothing.
  void selectMacro(int32_t line);

  // The user typed into a field.
  void setNameFieldText(std::u16string text);
  void setRepeatFieldText(std::u16string text);

  // Add (element 2): a new macro named by the name field (cut to 19 code
  // units), or the selection of the macro of that exact name. Nothing with 12
  // macros or an empty name.
  void add();
  // Delete (element 3): removes the selected macro; nothing while recording
  // or with an empty list.
  void deleteMacro();
  // Save (element 5): the repeat-count field (1..65535, corrected in the
  // field) becomes the current macro's repeatCount, then all user macros go
  // to the language's macro file. Fails when the file was not written.
  Result save();
  // Elements 6 and 7: play repeatCount times / repeat until stopped.
  void toggleRepeatCounted();
  void toggleRepeatUntilStopped();

  // Element 0 with the file the user chose: the file's macros replace the
  // user macros in memory (not saved). A missing file leaves no user macros;
  // the window then tells the user kMacroFileMissingMessage. Refused (nothing)
  // while recording, which would otherwise record into an imported macro.
  std::optional<MacroFileRead> importMacros(const std::filesystem::path& path);
  // Element 1 with the file the user chose. Fails when it was not written.
  Result exportMacros(const std::filesystem::path& path);

 private:
  void clearFieldsForNoMacro();

  MacroStore& store_;
  const AppSettings& app_;
  MacroPageState& page_;
  StepListModel& steps_;
};

// The macro page's state and its three models, wired together. The window
// keeps one for the life of the program.
struct MacroPage {
  MacroPage(MacroStore& store, const AppSettings& app)
      : steps(store, state), recorder(store, state, steps), manager(store, app, state, steps) {}
  MacroPage(const MacroPage&) = delete;
  MacroPage& operator=(const MacroPage&) = delete;

  MacroPageState state;
  StepListModel steps;
  Recorder recorder;
  MacroManager manager;
};

}  // namespace qk5
