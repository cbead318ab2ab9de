// Everything the program keeps while it runs, in one record built by main()
// and passed by reference to whatever needs part of it: the mouse settings,
// the application settings, the macro store, the skin layout and the page
// state. Nothing here is process-wide; tests build their own.
#pragma once

#include "core/config/app_settings.h"
#include "core/config/mouse_settings.h"
#include "core/macro/macro_store.h"
#include "core/session/page_state.h"
#include "core/skin/skin_layout.h"

namespace qk5 {

struct AppState {
  MouseSettings settings;
  AppSettings app;
  MacroStore macros;
  SkinLayout layout;
  PageState page;
};

}  // namespace qk5
