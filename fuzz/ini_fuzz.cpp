// The INI engine on arbitrary bytes: parsing never crashes, an untouched
// document serializes to exactly its input, and a write is readable back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qk5::IniDocument doc = qk5::IniDocument::parse(bytes);
  if (doc.serialize() != bytes) std::abort();
  (void)doc.get(u"Init", u"CurConfig", 5);
  (void)doc.get(u"Macros", u"0", 3193);
  doc.set(u"Init", u"CurConfig", u"3");
  doc.set(u"Fuzz", u"Key", u"value");
  const qk5::IniDocument again = qk5::IniDocument::parse(doc.serialize());
  if (again.get(u"Fuzz", u"Key", 260) != u"value") std::abort();
  if (again.get(u"Init", u"CurConfig", 5) != u"3") std::abort();
  return 0;
}
