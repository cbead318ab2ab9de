// core/skin/skin_elements.h (generated in the build tree), the code's names
// for the elements of the layout files, written from the skin description.
#pragma once

#include <string>

namespace skingen {

// The text of the header. False, with `problem` saying why, when the
// description cannot be named: two elements with one name on a page, a name
// that makes no identifier, or a run whose elements do not fill it.
bool elementsHeader(std::string& text, std::string& problem);

}  // namespace skingen
