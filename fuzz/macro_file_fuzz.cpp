// The macro file reader on arbitrary bytes: reading never crashes, every
// record read writes back to a value that reads as the same record, and its
// step list and listing line can be built.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/config/ini_file.h"
#include "core/macro/macro_file.h"
#include "core/macro/step_text.h"

namespace {

void checkRecord(const qk5::MacroRecord& record) {
  if (!(qk5::decodeRecordText(qk5::encodeRecordText(record)) == record)) std::abort();
  const qk5::StepListText list = qk5::stepListText(record);
  const std::size_t steps = record.stepCount;
  if (list.lines.size() != (steps == 0 ? 0 : 2 * steps - 1)) std::abort();
  (void)qk5::macroHeaderLine(0, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The whole input as a macro file.
  const std::vector<qk5::MacroRecord> set = qk5::readMacroSet(qk5::IniDocument::parse(bytes));
  if (set.size() > static_cast<std::size_t>(qk5::kMaxUserMacros)) std::abort();
  for (const qk5::MacroRecord& record : set) checkRecord(record);
  // The whole input as one record value.
  checkRecord(qk5::decodeRecordText(qk5::utf8ToUtf16(bytes)));
  return 0;
}
