/*
 * Pins down the byte layout of a macro record, the conversion between HID usages and virtual keys,
 * and the behaviour of the store that holds the records. Store tests change records through edit
 * and look at them through snapshots, which are copies and must stay whole while another thread
 * edits. Two rules recur: an index outside the slots gives a blank record instead of a
 * neighbour's, and a search that finds nothing returns the macro count.
 */
#include "core/macro/macro_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "core/macro/key_codes.h"
#include "core/macro/macro_store.h"

namespace qk5 {
namespace {

// Reading any object through a byte pointer is allowed in C++. The result is a view, not a copy,
// so it is valid only as long as the record is.
const uint8_t* imageOf(const MacroRecord& r) {
  return reinterpret_cast<const uint8_t*>(&r);
}

TEST(MacroRecord, FieldsLieAtTheirFileBytePositions) {
  MacroRecord r;
  EXPECT_EQ(MacroRecord{}, r) << "a new record is all zero";
  r.name[1] = 0x4E2D;
  r.repeatMode = 2;
  r.repeatCount = 0x1234;
  r.stepCount = 7;
  setStep(r, 0, {4, kStepPress, 0xABCD});
  setStep(r, 254, {240, kStepRelease, 0x0102});
  // The 20 name units take bytes 0 to 39, so name[1] is at 2 and 3, low byte first. The 16-bit
  // repeat count begins at the odd offset 41, so the record must have no padding. Value and action
  // pairs start at 44, and the delays at 44 + 2 * 255 = 554; the last delay is at 554 + 2 * 254 =
  // 1062.
  const uint8_t* b = imageOf(r);
  EXPECT_EQ(b[2], 0x2D);
  EXPECT_EQ(b[3], 0x4E);
  EXPECT_EQ(b[40], 2);
  EXPECT_EQ(b[41], 0x34);
  EXPECT_EQ(b[42], 0x12);
  EXPECT_EQ(b[43], 7);
  EXPECT_EQ(b[44], 4);
  EXPECT_EQ(b[45], kStepPress);
  EXPECT_EQ(b[44 + 2 * 254], 240);
  EXPECT_EQ(b[45 + 2 * 254], kStepRelease);
  EXPECT_EQ(b[554], 0xCD);
  EXPECT_EQ(b[555], 0xAB);
  EXPECT_EQ(b[1062], 0x02);
  EXPECT_EQ(b[1063], 0x01);
}

TEST(MacroRecord, StepOfReadsWhatSetStepWroteAndIgnoresSlotsBeyondTheRecord) {
  MacroRecord r;
  setStep(r, 3, {10, kStepMoveUp, 65535});
  EXPECT_EQ(stepOf(r, 3), (MacroStep{10, kStepMoveUp, 65535}));
  EXPECT_EQ(stepOf(r, 2), MacroStep{});
  const MacroRecord before = r;
  // One past the last slot. Without a range check the value would land on byte 554, which belongs
  // to the first delay.
  setStep(r, kMacroStepSlots, {1, 1, 1});
  EXPECT_EQ(before, r);
  EXPECT_EQ(stepOf(r, kMacroStepSlots), MacroStep{});
}

TEST(MacroRecord, SetNameKeepsAtMost19CodeUnitsAndZeroesTheRest) {
  const std::u16string nineteen = u"ABCDEFGHIJKLMNOPQRS";
  // Only 19 of the 20 units are usable, as the last stays zero. The first half of this pair would
  // still fit as unit 18 but the second would not, so the whole pair is dropped and 18 units
  // remain. After 17 units the same pair fits exactly.
  const std::u16string pairAtCut = std::u16string(18, u'x') + u"\U0001F600";  // units 18, 19
  struct Case {
    std::u16string input;
    std::u16string stored;
  } cases[] = {
      {u"", u""},
      {u"宏一", u"宏一"},
      {nineteen, nineteen},
      {nineteen + u"TUVWXYZ", nineteen},
      {pairAtCut, std::u16string(18, u'x')},
      {std::u16string(17, u'x') + u"\U0001F600", std::u16string(17, u'x') + u"\U0001F600"},
      {std::u16string(u"ab\0cd", 5), u"ab"},
  };
  for (const Case& c : cases) {
    MacroRecord r;
    std::memset(r.name, 0xFF, sizeof r.name);  // leftovers of a longer name
    setName(r, c.input);
    EXPECT_EQ(nameOf(r), c.stored);
    for (std::size_t i = c.stored.size(); i < kMacroNameUnits; ++i)
      EXPECT_EQ(r.name[i], 0) << "unit " << i;
  }
}

TEST(KeyCodes, TableHas120PairsThatConvertBothWays) {
  ASSERT_EQ(kKeyCodePairs.size(), 120u);
  // Converting correctly in both directions also shows that no usage and no virtual key occurs
  // twice in the table.
  for (const KeyCodePair& p : kKeyCodePairs) {
    EXPECT_EQ(hidToVirtualKey(p.hidUsage), p.virtualKey);
    EXPECT_EQ(virtualKeyToHid(p.virtualKey), p.hidUsage);
  }
}

TEST(KeyCodes, SelectedPairsAndValuesOutsideTheTable) {
  // A value without a pair passes through unchanged, such as 53 or 100 as a usage.
  struct Case {
    uint8_t hid;
    uint8_t vk;
  } hidToVk[] = {{4, 65},    {7, 68},    {29, 90},   {39, 48},   {50, 192},  {62, 116},
                 {10, 71},   {0, 0},     {3, 3},     {53, 53},   {100, 100}, {240, 240},
                 {241, 241}, {242, 242}, {255, 255}, {224, 162}, {231, 92}};
  for (const Case& c : hidToVk) EXPECT_EQ(hidToVirtualKey(c.hid), c.vk) << int(c.hid);
  // Listed as usage first again, although the conversion starts from the second number: {92, 100}
  // means that virtual key 100 gives usage 92.
  Case vkToHid[] = {{4, 65},    {62, 116},  {92, 100}, {0, 0},  {7, 7},    {240, 240},
                    {241, 241}, {242, 242}, {42, 8},   {43, 9}, {50, 192}, {224, 224}};
  for (const Case& c : vkToHid) EXPECT_EQ(virtualKeyToHid(c.vk), c.hid) << int(c.vk);
}

class MacroStoreTest : public ::testing::Test {
 protected:
  MacroStoreTest() : store(std::make_unique<MacroStore>()) {}
  void addMacro(std::u16string_view name) {
    // The new macro goes into the slot numbered by the old count, and the count grows within the
    // same edit.
    store->edit([name](MacroContents& m) { setName(m.user.at(m.user.count++), name); });
  }
  std::unique_ptr<MacroStore> store;
};

TEST_F(MacroStoreTest, FindUserMacroComparesNamesExactlyWithinTheCount) {
  addMacro(u"Reload");
  addMacro(u"reload");
  addMacro(u"ABCDEFGHIJKLMNOPQRS");
  store->edit([](MacroContents& m) { setName(m.user.at(5), u"Hidden"); });  // beyond the count
  EXPECT_EQ(store->findUserMacro(u"Reload"), 0);
  EXPECT_EQ(store->findUserMacro(u"reload"), 1);
  // No match gives the count, here 3, so a caller must compare the result with the count before
  // using it as an index.
  EXPECT_EQ(store->findUserMacro(u"Reloa"), 3);
  EXPECT_EQ(store->findUserMacro(u"Hidden"), 3);
  // A name too long for the field finds the macro it was cut to.
  EXPECT_EQ(store->findUserMacro(u"ABCDEFGHIJKLMNOPQRSTUV"), 2);
  // The records are still in their slots, but with a count of 0 none is searched; the 0 returned
  // means not found, not slot 0.
  store->edit([](MacroContents& m) { m.user.count = 0; });
  EXPECT_EQ(store->findUserMacro(u""), 0);
}

TEST_F(MacroStoreTest, IndexesOutsideTheSlotsNeverReachAMacro) {
  store->edit([](MacroContents& m) {
    for (MacroRecord& r : m.user.records) setName(r, u"kept");
  });
  for (int bad : {-1, kMacroSlots, 1000}) {
    // For such an index `at` hands out a scratch record that is blanked on each call, so the 9
    // written first is gone when stepCount is read again.
    const int scratchSteps = store->edit([bad](MacroContents& m) {
      m.user.at(bad).stepCount = 9;
      m.constant.at(bad).stepCount = 9;
      return m.user.at(bad).stepCount;
    });
    EXPECT_EQ(scratchSteps, 0) << "the scratch record starts blank";
    EXPECT_EQ(store->snapshotUserMacro(bad), MacroRecord{});
    EXPECT_EQ(store->snapshotConstMacro(bad), MacroRecord{});
    EXPECT_EQ(store->repeatModeOfUserMacro(bad), 0);
  }
  for (int k = 0; k < kMacroSlots; ++k) {
    EXPECT_EQ(nameOf(store->snapshotUserMacro(k)), u"kept");
    EXPECT_EQ(store->snapshotUserMacro(k).stepCount, 0);
    EXPECT_EQ(store->snapshotConstMacro(k).stepCount, 0);
  }
}

// Built with ThreadSanitizer this shows the player's reads and the editor's
// locked writes do not race; otherwise it checks a snapshot is never torn.
TEST_F(MacroStoreTest, SnapshotsTakenWhileTheMainThreadEditsAreWhole) {
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread player([&] {
    while (!done.load()) {
      const MacroRecord r = store->snapshotUserMacro(3);
      // The writer sets the first and last delay to the same number within one edit, so a
      // difference means the copy was taken between the two writes.
      if (r.delays[0] != r.delays[254]) ++torn;
      if (store->repeatModeOfUserMacro(3) > kRepeatUntilStopped) ++torn;
    }
  });
  for (uint16_t v = 0; v < 2000; ++v) {
    store->edit([v](MacroContents& m) {
      MacroRecord& r = m.user.at(3);
      r.delays[0] = v;
      r.repeatMode = static_cast<uint8_t>(v % 3);
      r.delays[254] = v;
    });
  }
  // Must come before the join, since the player loops until it sees this flag.
  done = true;
  player.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(MacroStoreTest, EveryEditCountsARevisionAndReadsDoNot) {
  const uint64_t start = store->revision();
  addMacro(u"One");
  (void)store->snapshotUserMacro(0);
  (void)store->findUserMacro(u"One");
  EXPECT_EQ(store->revision(), start + 1);
  // An edit that changes nothing still counts, so a new revision means that an edit ran, not that
  // the content differs.
  store->edit([](MacroContents&) {});
  EXPECT_EQ(store->revision(), start + 2);
}

}  // namespace
}  // namespace qk5
