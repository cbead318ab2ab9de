// The menu walk over a tree built from the input: it returns every entry,
// depth first, each submenu right after the item that opens it, or nothing
// when the tree holds more than the capacity; it never recurses without
// bound, whatever the depth.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/view/menu_resource.h"

namespace {

// Takes bytes from the front; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Deep enough to go far past the capacity along one branch.
constexpr int kMaxDepth = 200;

// One level of items. Per item: a shape byte (low bits: command kind; bit 2:
// has children; the high bits: text length), the text, and the command when
// the kind asks for a number.
std::vector<qk5::MenuItem> build(Bytes& in, int depth, std::size_t& nodes) {
  std::vector<qk5::MenuItem> items;
  const int count = in.u8() % 8;
  for (int i = 0; i < count && !in.empty(); ++i) {
    qk5::MenuItem item;
    const uint8_t shape = in.u8();
    for (int c = 0; c < shape >> 4; ++c)
      item.text.push_back(static_cast<char16_t>(in.u8() << 8 | in.u8()));
    switch (shape & 3) {
      case 0:
        item.command = qk5::kSeparatorCommand;
        break;
      case 1:
        item.command = qk5::kSubmenuCommand;
        break;
      default:
        item.command = in.i32();
        break;
    }
    ++nodes;
    if ((shape & 4) && depth < kMaxDepth) item.children = build(in, depth + 1, nodes);
    items.push_back(std::move(item));
  }
  return items;
}

// The expected walk, written independently: preorder, no limit.
void flatten(const std::vector<qk5::MenuItem>& items, std::vector<qk5::MenuEntry>& out) {
  for (const qk5::MenuItem& item : items) {
    const bool sub = item.command == qk5::kSubmenuCommand || !item.children.empty();
    out.push_back({item.text, sub ? qk5::kSubmenuCommand : item.command});
    flatten(item.children, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  std::size_t nodes = 0;
  const std::vector<qk5::MenuItem> bar = build(in, 0, nodes);
  const auto entries = qk5::walkMenu(bar);
  if (nodes > qk5::kMenuEntryCapacity) {
    if (entries) std::abort();  // refused, never cut
    return 0;
  }
  if (!entries) std::abort();
  std::vector<qk5::MenuEntry> expected;
  flatten(bar, expected);
  if (*entries != expected) std::abort();
  for (const qk5::MenuEntry& e : *entries) {
    const qk5::MenuItemSize s = qk5::measureMenuItem(e);
    if (s.width < 0 || s.height != (e.command == qk5::kSeparatorCommand ? 1 : 20)) std::abort();
  }
  return 0;
}
