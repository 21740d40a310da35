// The control's file group sent to a windowless document with a control
// instance: keyed saves and loads through memory blocks and files, plain
// text in the system code page or UTF-16, header checks, application keys,
// the control-state key and the control key of older files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EmbedInt.h"
#include "SubrefTestSupport.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/ControlObjects.h"
#include "support/KeyedStream.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::Items;
using testing::KeyedStream;

// One LMN_READKEY report. The bytes are copied so the test can check them after the load returns.
struct Notice {
  int16_t code;
  int32_t element;
  Bytes data;
};

// A function-local static, because Owner is a plain function pointer and cannot reach the fixture.
std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

// Only key-read notices are logged. Every notice returns 0.
intptr_t Owner(lm_ref, int16_t code, uint16_t, intptr_t value) {
  if (code == LMN_READKEY) {
    const auto* notice = reinterpret_cast<const lm_app_key_notice*>(value);
    const auto* data = static_cast<const uint8_t*>(notice->data);
    Notices().push_back(Notice{code, notice->element, Bytes(data, data + notice->length)});
  }
  return 0;
}

class ControlFileTest : public testing::SubrefDocumentTest {
 protected:
  void SetUp() override {
    // Each test gets its own mkdtemp directory, which serves as both root and temporary directory.
    // The path config is set before the base fixture runs, and TearDown deletes the directory.
    char pattern[] = "/tmp/lmcontrolfileXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    win32::PathConfig config;
    config.root = root;
    config.tempDirectory = root;
    win32::SetPathConfig(config);
    SubrefDocumentTest::SetUp();
    InitDirectEQRef(ref);
    SetGlobalCallback(Owner);
    Notices().clear();
  }
  void TearDown() override {
    SetGlobalCallback(nullptr);
    // Documents made by NewControlDoc lose their control instance before they are disposed of. The
    // fixture's own ref is handled after them.
    for (lm_ref made : made_) {
      UnInitDirectEQRef(made);
      lmDispose(made);
    }
    UnInitDirectEQRef(ref);
    SubrefDocumentTest::TearDown();
    std::string command = "rm -rf '" + root + "'";
    (void)std::system(command.c_str());
  }

  // A new document with its own control instance, which TearDown frees.
  lm_ref NewControlDoc() {
    lm_ref fresh = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    InitDirectEQRef(fresh);
    made_.push_back(fresh);
    return fresh;
  }
  /// File handles do not fit the 16-bit wParam of a direct send: the
  /// group is driven for the instance itself.
  LRESULT Send(lm_ref target, UINT message, WPARAM wParam, LPARAM lParam) {
    // There is no window, so null is passed and the instance is read from the document.
    return windows::FileMessage(nullptr, Instance(target), message, wParam, lParam);
  }
  memory_ref Block(const Bytes& bytes = {}) { return testing::BlockOf(&memory, bytes); }
  // Only a non-empty block is locked and copied; an empty block gives empty bytes.
  Bytes BytesOf(memory_ref block) {
    Bytes out(static_cast<size_t>(GetByteSize(block)));
    if (!out.empty()) {
      MemoryLock lock(block);
      std::memcpy(out.data(), lock.As<void>(), out.size());
    }
    return out;
  }
  // The text is joined from every text block in order. Each block's memory size counts char16_t
  // units.
  std::u16string TextOf(lm_ref target) {
    auto* record = static_cast<lorim_rec*>(UseMemory(target));
    std::u16string out;
    for (int32_t i = 0; i < GetMemorySize(record->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(record->text_blocks, i, &block);
      MemoryLock chars(block.text);
      out.append(chars.As<char16_t>(), static_cast<size_t>(GetMemorySize(block.text)));
    }
    UnuseMemory(target);
    return out;
  }
  lm_control_inst* Instance(lm_ref target) {
    auto* record = static_cast<lorim_rec*>(UseMemory(target));
    lm_control_inst* instance = record->control;
    UnuseMemory(target);
    return instance;
  }

  /// A file of the bytes; its handle (closed by the caller).
  HFILE File(const Bytes& bytes, const std::string& name = "file.bin") {
    // _lcreat creates or truncates the named file in the test's directory, so a test can reuse a
    // name only for a fresh file.
    std::string path = root + "/" + name;
    HFILE file = _lcreat(path.c_str(), 0);
    EXPECT_NE(file, HFILE_ERROR);
    if (!bytes.empty()) {
      EXPECT_EQ(lmWriteFileData(file, static_cast<int32_t>(bytes.size()), bytes.data()), 0);
    }
    return file;
  }
  Bytes FileBytes(HFILE file) {
    // The size is found by seeking to the end, and the position is moved back to 0 before reading.
    // After the read the position is at the end again.
    LONG end = _llseek(file, 0, FILE_END);
    Bytes out(static_cast<size_t>(end));
    _llseek(file, 0, FILE_BEGIN);
    if (end > 0) {
      EXPECT_EQ(lmReadFileData(file, end, out.data()), 0);
    }
    return out;
  }
  /// What LM_SAVETOMEMORY writes for the document.
  Bytes Saved(lm_ref from) {
    memory_ref block = Block();
    // A save must write something. The bytes are copied out before the block is disposed of.
    EXPECT_GT(Send(from, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(block)), 0);
    Bytes bytes = BytesOf(block);
    DisposeMemory(block);
    return bytes;
  }
  LRESULT LoadFromMemory(lm_ref target, const Bytes& bytes) {
    memory_ref block = Block(bytes);
    LRESULT result = Send(target, LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(block));
    DisposeMemory(block);
    return result;
  }

  std::string root;

 private:
  std::vector<lm_ref> made_;
};

TEST_F(ControlFileTest, SavingToMemoryAndLoadingBackGivesTheSameDocument) {
  LayOut(u"abcdef");
  const rectangle box{0, 0, 12, 30};
  // The rectangle is 12 high and 30 wide; the saved record below shows width 30.
  memory_ref embed = lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0);
  lmInsertEmbedRef(ref, embed, 2, 0, nullptr, 0, 0);
  // Both the change counter and the modified flag are set, so the save can be seen clearing each
  // to 0.
  lmSetChangeCtr(ref, 5);
  Instance(ref)->modified = 1;

  memory_ref block = Block();
  const LRESULT end = Send(ref, LM_SAVETOMEMORY, 0, static_cast<LPARAM>(block));
  EXPECT_EQ(end, GetByteSize(block));
  EXPECT_EQ(lmGetChangeCtr(ref), 0);
  EXPECT_EQ(Instance(ref)->modified, 0);
  EXPECT_EQ(Send(ref, LM_VERIFYMEMORY, 0, static_cast<LPARAM>(block)), -1)
      << "the control writes no signature";
  {
    lm_embed_rec saved;
    GetMemoryRecord(embed, 0, &saved);
    EXPECT_EQ(saved.width, 30);
  }

  lm_ref target = NewControlDoc();
  // A nonzero counter on the target shows that a successful load resets it.
  lmSetChangeCtr(target, 3);
  // Through the window procedure's dispatch, as the model sends it.
  EXPECT_EQ(SendDirectMessage(target, LM_LOADFROMMEMORY, 0, static_cast<LPARAM>(block)), end);
  DisposeMemory(block);
  EXPECT_EQ(TextOf(target), TextOf(ref));
  EXPECT_EQ(lmGetChangeCtr(target), 0);
  EXPECT_EQ(lmNumEmbeds(target, nullptr), 1);
  style_info style;
  memory_ref back = lmGetIndEmbed(target, nullptr, 1, nullptr, nullptr, &style);
  ASSERT_NE(back, 0u);
  lm_embed_rec record;
  GetMemoryRecord(back, 0, &record);
  // Sizes follow the reading device's resolution.
  EXPECT_EQ(record.width * 12, record.height * 30);
  EXPECT_GE(record.width, 30);
  EXPECT_EQ(EmbedCallbackOf(style), EmbedCallbackProc) << "objects read take the control's callback";
}

TEST_F(ControlFileTest, FailedLoadsLeaveTheCounterAndVerifyRefusesText) {
  LayOut(u"abc");
  const Bytes text = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', ' ', 'f', 'i',
                      'l', 'e', ' ', 'h', 'e', 'r', 'e', ' ', 'n', 'o', 'w', '!'};
  lm_ref target = NewControlDoc();
  lmSetChangeCtr(target, 4);
  Instance(target)->modified = 1;
  // Plain bytes are not keyed data, so the load is negative. The counter stays 4 and the modified
  // flag stays 1.
  EXPECT_LT(LoadFromMemory(target, text), 0);
  EXPECT_EQ(lmGetChangeCtr(target), 4);
  EXPECT_EQ(Instance(target)->modified, 1);

  memory_ref block = Block(text);
  EXPECT_EQ(Send(target, LM_VERIFYMEMORY, 0, static_cast<LPARAM>(block)), -1);
  DisposeMemory(block);
  HFILE file = File(text);
  EXPECT_EQ(Send(target, LM_VERIFYFILE, static_cast<WPARAM>(file), 0), -1);
  _lclose(file);
  // A signature followed by saved data verifies with 0, and LM_LOAD returns the whole file's
  // length.
  file = File(KeyedStream().Signature().Append(Saved(ref)).bytes, "doc.bin");
  EXPECT_EQ(Send(target, LM_VERIFYFILE, static_cast<WPARAM>(file), 0), 0);
  EXPECT_EQ(Send(target, LM_LOAD, static_cast<WPARAM>(file), 0),
            static_cast<LRESULT>(FileBytes(file).size()));
  EXPECT_EQ(TextOf(target), u"abc");
  _lclose(file);
}

TEST_F(ControlFileTest, KeyedFilesSaveAtThePositionAndKeepTheReadOnlyBit) {
  LayOut(u"hello");
  HFILE file = File({});
  // The lParam is the position to write at. The result is the end position, which must equal the
  // file's size.
  const LRESULT end = Send(ref, LM_SAVE, static_cast<WPARAM>(file), 10);
  EXPECT_GT(end, 10);
  EXPECT_EQ(static_cast<LRESULT>(FileBytes(file).size()), end);

  lm_ref target = NewControlDoc();
  lmSetAttributes(target, lmGetAttributes(target) | 0x8);
  // Loading from the same position 10 returns the same end.
  EXPECT_EQ(Send(target, LM_LOAD, static_cast<WPARAM>(file), 10), end);
  EXPECT_EQ(TextOf(target), u"hello");
  EXPECT_TRUE(lmGetAttributes(target) & 0x8) << "a read-only document stays read-only";
  _lclose(file);
}

TEST_F(ControlFileTest, TextIsSavedAsBytesOrUtf16WithoutAnythingElse) {
  struct Case {
    const char* name;
    std::u16string text;
    UINT message;
    Bytes expected;
  };
  // é is written as the single byte 0xE9. UTF-16 is little-endian with no byte order mark. An
  // empty document writes nothing and returns just the position 3.
  const Case cases[] = {
      {"bytes", u"Ab\u00e9", LM_SAVETEXT, {'A', 'b', 0xE9}},
      {"UTF-16", u"Ab\u0416", LM_SAVEUNICODETEXT, {'A', 0, 'b', 0, 0x16, 0x04}},
      {"an empty document", u"", LM_SAVETEXT, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref source = NewControlDoc();
    if (!c.text.empty()) {
      lmInsert(source, reinterpret_cast<const uint16_t*>(c.text.data()), static_cast<int32_t>(c.text.size()),
               -1, 2, 0, 0);
    }
    lmSetChangeCtr(source, 2);
    HFILE file = File({}, "text" + std::to_string(n++));
    EXPECT_EQ(Send(source, c.message, static_cast<WPARAM>(file), 3),
              3 + static_cast<LRESULT>(c.expected.size()));
    Bytes written = FileBytes(file);
    // std::min keeps the slice valid should the file hold fewer than the 3 position bytes.
    EXPECT_EQ(Bytes(written.begin() + std::min<size_t>(3, written.size()), written.end()), c.expected);
    _lclose(file);
  }
}

TEST_F(ControlFileTest, LoadingTextReadsPiecesAndTakesAMarkOnlyAtTheStart) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::u16string expected;
  };
  // 10000 bytes are more than one read piece. In markLater, FF FE after 4096 bytes is not taken as
  // a mark and becomes the two characters ÿ and þ.
  Bytes plain(10000, 'x');
  Bytes markLater(4096, 'a');
  markLater.insert(markLater.end(), {0xFF, 0xFE, 'b'});
  // A mark followed by 2100 characters gives 4202 bytes, which is more than one piece. FE FF marks
  // the high byte first, so 04 16 reads as Ж.
  Bytes utf16 = {0xFF, 0xFE};
  std::u16string wide;
  for (int i = 0; i < 2100; ++i) {
    utf16.insert(utf16.end(), {0x16, 0x04});
    wide.push_back(u'\u0416');
  }
  Bytes swapped = {0xFE, 0xFF, 0x04, 0x16, 0x00, 'q'};
  const Case cases[] = {
      {"10000 bytes", plain, std::u16string(10000, u'x')},
      {"a mark in a later piece is text", markLater, std::u16string(4096, u'a') + u"\u00ff\u00feb"},
      {"UTF-16 across pieces", utf16, wide},
      {"UTF-16 high byte first", swapped, u"\u0416q"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewControlDoc();
    lmSetChangeCtr(target, 2);
    HFILE file = File(c.bytes, "load" + std::to_string(n++));
    // The result is the byte count read, including any mark.
    EXPECT_EQ(Send(target, LM_LOADTEXT, static_cast<WPARAM>(file), 0), static_cast<LRESULT>(c.bytes.size()));
    EXPECT_EQ(TextOf(target), c.expected);
    EXPECT_NE(lmGetChangeCtr(target), 0) << "a text load is an edit";
    _lclose(file);
  }
}

TEST_F(ControlFileTest, ApplicationKeysAreWrittenAsKey1052AndReportedWhenRead) {
  // The save writes at 0 and returns end, which is where the key is written after it.
  LayOut(u"abc");
  HFILE file = File({});
  const LRESULT end = Send(ref, LM_SAVE, static_cast<WPARAM>(file), 0);
  ASSERT_GT(end, 0);
  EXPECT_EQ(Send(ref, LM_REGISTERKEY, 3, 0), 0);
  const char payload[] = "app!";
  // The block gives position end, element 9 and the 4-byte payload. The written length is the key
  // header plus 4.
  lm_app_key_block block{static_cast<int32_t>(end), 9, payload, 4};
  EXPECT_EQ(Send(ref, LM_WRITEKEY, static_cast<WPARAM>(file), reinterpret_cast<LPARAM>(&block)),
            LM_KEY_HEADER_SIZE + 4);
  Bytes bytes = FileBytes(file);
  _lclose(file);
  memory_ref data = Block(bytes);
  int32_t position = static_cast<int32_t>(end);
  int16_t key = 0;
  int32_t length = 0;
  int32_t element = 0;
  ASSERT_EQ(lmReadKey(lmScrapMemoryRead, &position, data, &key, &length, &element), 0);
  DisposeMemory(data);
  // Key number 3 was registered, yet the key read back is LM_APP_KEY itself.
  EXPECT_EQ(key, LM_APP_KEY) << "whatever keys were registered";
  EXPECT_EQ(element, 9);

  // A registered key is handed to the owner while a control loads.
  Bytes withKey = KeyedStream().Append(Saved(ref)).Record(LM_APP_KEY + 3, 7, Bytes{'x', 'y'}).bytes;
  lm_ref target = NewControlDoc();
  EXPECT_EQ(LoadFromMemory(target, withKey), static_cast<LRESULT>(withKey.size()));
  ASSERT_EQ(Notices().size(), 1u);
  EXPECT_EQ(Notices()[0].element, 7);
  EXPECT_EQ(Notices()[0].data, (Bytes{'x', 'y'}));
}

TEST_F(ControlFileTest, TheControlStateKeyIsReadWhileAControlLoads) {
  LayOut(u"abc");
  // The 16-bit items in order: flags 0x5, margins 3, 4, 5, 6, 2 columns, gap 8, then 1, 2, 3. Of
  // the 32-bit items, the second, 0x80000, becomes notify_mask. Of the flags, only 0x4 is kept, so
  // 0x1 is absent.
  Items state = Items().N16s({0x5, 3, 4, 5, 6, 2, 8, 1, 2, 3}).N32s({0x40, 0x80000}).End();
  Bytes bytes = KeyedStream().Append(Saved(ref)).Record(LM_CONTROL_STATE_KEY, 0, state).bytes;
  lm_ref target = NewControlDoc();
  ASSERT_EQ(LoadFromMemory(target, bytes), static_cast<LRESULT>(bytes.size()));
  lm_control_inst* instance = Instance(target);
  EXPECT_EQ(instance->left_margin, 3);
  EXPECT_EQ(instance->bottom_margin, 6);
  EXPECT_EQ(instance->columns, 2);
  EXPECT_EQ(instance->column_gap, 8);
  EXPECT_EQ(instance->notify_mask, 0x80000u);
  EXPECT_EQ(instance->state_bits & 0x1, 0) << "only update bit 0x4 is taken";
  // The handler is gone again: a plain read skips the key.
  file_handler_rec record{};
  record.key = LM_CONTROL_STATE_KEY;
  EXPECT_NE(lmGetHandler(globals.get(), &record), 0);
}

TEST_F(ControlFileTest, TheControlKeyFillsTheInstanceAndChecksItsBackgrounds) {
  lm_control_inst* instance = Instance(ref);
  // Layout of the control key: page rect, four margins, columns and gap, control_flags,
  // text_limit, two 16-bit values of which the second is v_slack, then three frames. A frame of
  // width 0 carries no pen style or colour, which is why the page frame's 0 is followed directly
  // by the column rule's width 2. An optional background count follows, with each picture's bytes,
  // bounds and template code.
  auto key = [](int32_t backgrounds, bool withPicture) {
    Items items;
    items.N32s({1, 2, 300, 400}).N16s({5, 6, 7, 8}).N16s({2, 9}).N32(0x10).N32(500).N16s({20, 4});
    items.N16(1).N32(PS_SOLID).N32(0xFF).N16(0).N16(2).N32(PS_DASH).N32(0xFF00);
    if (backgrounds >= 0) {
      items.N32(backgrounds);
    }
    if (withPicture) {
      items.Bytes(std::string("pic")).N32s({0, 0, 10, 20}).N16(3);
    }
    return items.End().bytes;
  };
  struct Case {
    const char* name;
    int32_t version;
    Bytes data;
    int32_t backgrounds;  // -1: no list made
  };
  // The older version stops before the count. The current version with count 0 makes no list, and
  // count 1 makes a one-entry list.
  const Case cases[] = {
      {"before backgrounds", 0x20002, key(-1, false), -1},
      {"no pictures", LM_FILE_VERSION, key(0, false), -1},
      {"a picture", LM_FILE_VERSION, key(1, true), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc->version = c.version;
    memory_ref data = Block(c.data);
    EXPECT_EQ(read_control_key(doc, LM_CONTROL_KEY, data, nullptr, nullptr, nullptr), 1);
    DisposeMemory(data);
    EXPECT_EQ(instance->page_rect.bottom, 300);
    EXPECT_EQ(instance->left_margin, 5);
    EXPECT_EQ(instance->columns, 2);
    EXPECT_EQ(instance->control_flags, 0x10u);
    EXPECT_EQ(instance->text_limit, 500);
    EXPECT_EQ(instance->v_slack, 4);
    EXPECT_EQ(instance->view_frame_width, 1) << "width first";
    EXPECT_NE(instance->view_frame_pen, nullptr);
    EXPECT_EQ(instance->page_frame_width, 0);
    EXPECT_EQ(instance->page_frame_pen, nullptr);
    EXPECT_EQ(instance->column_rule_width, 2);
    if (c.backgrounds < 0) {
      EXPECT_EQ(doc->background_list, 0u);
    } else {
      ASSERT_NE(doc->background_list, 0u);
      ASSERT_EQ(GetMemorySize(doc->background_list), c.backgrounds);
      lm_background_rec record;
      GetMemoryRecord(doc->background_list, 0, &record);
      EXPECT_EQ(record.template_code, 3);
      EXPECT_EQ(record.bounds.right, 20);
      EXPECT_EQ(BytesOf(record.picture), (Bytes{'p', 'i', 'c'}));
    }
  }
  // An empty key changes nothing; a count the data cannot hold is refused.
  memory_ref empty = Block();
  instance->left_margin = 42;
  EXPECT_EQ(read_control_key(doc, LM_CONTROL_KEY, empty, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(instance->left_margin, 42);
  DisposeMemory(empty);
  EXPECT_EQ(write_control_key(doc, LM_CONTROL_KEY, 0, nullptr, nullptr, nullptr), 1);
  doc->version = LM_FILE_VERSION;
  // The handler is registered so a normal load reads the control key. A count of 100000 cannot fit
  // in the data, so the load returns -LM_ERR_BAD_FILE. The handler is removed after that load.
  lmSetHandler(globals.get(), LM_CONTROL_KEY, read_control_key, write_control_key, nullptr, nullptr);
  Bytes bytes = KeyedStream().Append(Saved(ref)).Record(LM_CONTROL_KEY, 0, key(100000, false)).bytes;
  lm_ref target = NewControlDoc();
  EXPECT_EQ(LoadFromMemory(target, bytes), -LM_ERR_BAD_FILE);
  lmRemoveHandler(globals.get(), LM_CONTROL_KEY);
}

TEST_F(ControlFileTest, SyncAreasRebuildsTheRectanglesAndGivesObjectsTheControlsCallback) {
  LayOut(u"abc");
  const rectangle box{0, 0, 8, 8};
  lmInsertEmbedRef(ref, lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0),
                   1, 0, nullptr, 0, 0);
  lm_control_inst* instance = Instance(ref);
  instance->left_margin = 3;
  instance->top_margin = 4;
  instance->right_margin = 5;
  instance->bottom_margin = 6;
  instance->page_frame_width = 1;
  instance->view_frame_width = 2;
  rectangle page{};
  rectangle view{};
  lmAreaBounds(ref, &page, &view);
  EXPECT_EQ(Send(ref, LM_SYNCAREAS, 0, 0), 0);
  // The view rect is the view widened by the view frame width 2 on each side.
  EXPECT_EQ(instance->view_rect.left, view.left - 2);
  EXPECT_EQ(instance->view_rect.bottom, view.bottom + 2);
  // The page, widened by the margins and its frame, starts where the view does.
  EXPECT_EQ(instance->page_rect.left, view.left);
  EXPECT_EQ(instance->page_rect.top, view.top);
  // The page widens by the left and right margins 3 and 5 plus the page frame of 1 on each side, a
  // total of 10. Its height widens by 4 + 6 + 2 = 12.
  EXPECT_EQ(instance->page_rect.right - instance->page_rect.left, page.right - page.left + 3 + 5 + 2);
  EXPECT_EQ(instance->page_rect.bottom - instance->page_rect.top, page.bottom - page.top + 4 + 6 + 2);
  style_info style;
  ASSERT_NE(lmGetIndEmbed(ref, nullptr, 1, nullptr, nullptr, &style), 0u);
  EXPECT_EQ(EmbedCallbackOf(style), EmbedCallbackProc);
}

TEST_F(ControlFileTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_CONTROL_SEEDS");
  // The seeds are written only when the variable names a directory; otherwise the test is skipped.
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_CONTROL_SEEDS to a directory to write the fuzz seeds";
  }
  LayOut(u"seed text");
  const rectangle box{0, 0, 8, 20};
  memory_ref first = lmNewEmbedRef(&memory, LM_EMBED_BOX, reinterpret_cast<intptr_t>(&box), 1, 0, 0, 0, 0);
  // A number object is attached as the first object's alternate, so the seed covers a nested
  // object.
  memory_ref alternate = lmNewEmbedRef(&memory, LM_EMBED_NUMBER, 7, 0, 0, 0, 0, 0);
  {
    MemoryLock lock(first);
    lock.As<lm_embed_rec>()->alternate = alternate;
  }
  lmInsertEmbedRef(ref, first, 2, 0, nullptr, 0, 0);
  lm_image_rec image{};
  image.source[0] = u'p';
  image.width = 4;
  image.height = 4;
  image.picture_kind = LM_EMBED_PICT;
  image.load_state = 1;
  memory_ref record = lmNewImageRecord(ref, &image, nullptr, -1);
  lmInsertEmbedRef(ref, lmNewEmbedRef(&memory, LM_EMBED_IMAGE, static_cast<intptr_t>(record), 0, 0, 0, 0, 0),
                   4, 0, nullptr, 0, 0);
  const Bytes saved = Saved(ref);
  // Flags 0x4 make a state key of the kind the state test reads.
  Items state = Items().N16s({0x4, 1, 2, 3, 4, 1, 8, 1, 1, 0}).N32s({0, 0x80000}).End();
  // A control key with one background picture. Only this seed also starts with a signature.
  Items control = Items().N32s({0, 0, 100, 200}).N16s({1, 2, 3, 4, 1, 0}).N32s({0, 0}).N16s({16, 0, 1});
  control.N32s({0, 0}).N16(0).N16(0).N32(1).Bytes(std::string("pic")).N32s({0, 0, 5, 5}).N16(2).End();
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"objects.lmf", saved},
      {"control-state.lmf", KeyedStream().Append(saved).Record(LM_CONTROL_STATE_KEY, 0, state).bytes},
      {"control-key.lmf", KeyedStream().Signature().Append(saved).Record(LM_CONTROL_KEY, 0, control).bytes},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
