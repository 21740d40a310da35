// Test-side writers of model store files: whole stores of any document
// format id laid out with the store's independent writer (class list,
// subclass lists, indexes by id, text data), and the records of the quiz
// options, the problem set and the exam written field by field from their
// layouts. They share no code with the model, so a fixture checks the
// model's readers and writers rather than mirroring them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "model/MEnvironment.h"
#include "store/tests/support/StoreFileWriter.h"

namespace npoveq::model::testing {

using store::testing::RecordBytes;

/// A string handle's entry: the mark of its data and its length.
struct Handle {
  int32_t mark = 0;
  int32_t length = 0;
};

inline void AppendHandle(RecordBytes& out, Handle handle) { out.Long(handle.mark).Long(handle.length); }

/// The stored fields of a font descriptor after its two names.
struct FontFields {
  Handle family;
  Handle name;
  int32_t flag = 1;
  int16_t size = 10;
  int32_t style = 0;
  int32_t color = 3;
  int16_t extra[3] = {0, 0, 0};
};

inline void AppendFont(RecordBytes& out, const FontFields& font) {
  AppendHandle(out, font.family);
  AppendHandle(out, font.name);
  out.Long(font.flag).Short(font.size).Long(font.style).Long(font.color);
  for (int16_t value : font.extra) out.Short(value);
}

/// Every stored field of the problem set; the defaults are a new exam's.
struct ProblemSetFields {
  int32_t references[11] = {};  // 0..9, then reference 10
  FontFields fonts[8];
  Handle textA, textB, description, creationDate, modificationDate, textC, textD, textE;
  int32_t startNode = 0;
  int16_t shortValueA = 0;
  bool pageFlags[4] = {false, true, false, false};
  int16_t width = 612, height = 792, value3 = 100, value4 = 1;
  bool pageFlag5 = true;
  bool flagY = false;
  bool option2001 = true;
  int16_t option2010 = 0;
  int16_t option2009 = 0;
  int32_t option2011 = 0;
  int16_t margins[4] = {36, 36, 36, 43};
  uint8_t optionByte = 0xFF;
  bool options2005[4] = {};
  uint8_t block[22] = {};
  int16_t shortValueB = 0, option1504 = 0, option1503 = 0;
  bool option1502 = true;
  bool flagX = false;
};

/// The exam's own stored fields; the defaults are a new exam's.
struct ExamFields {
  Handle typeNames[7];  // by kind
  Handle textF, orderCodes, textG, textH;
  int16_t firstQuestionNumber = 1, option2004 = 1, option1501 = 0, orderMode = 3;
  int16_t typeOrder[6] = {1, 5, 4, 3, 2, 6};
  int16_t value7 = 7;
  int32_t serial = 0;
  int16_t valueH = 0, valueI = 0;
  int32_t valueJ = 0, valueK = 0;
  int32_t referenceL = 0;
};

inline void AppendBool(RecordBytes& out, bool value) { out.Byte(value ? 0xFF : 0); }

/// The problem set's part of a record in the format, after the header.
inline void AppendProblemSet(RecordBytes& out, int32_t format, const ProblemSetFields& p) {
  for (int reference : {0, 1, 2, 3, 4, 7, 8, 9}) out.Long(p.references[reference]);
  AppendFont(out, p.fonts[0]);
  AppendHandle(out, p.textA);
  AppendHandle(out, p.textB);
  out.Long(p.startNode).Short(p.shortValueA);
  for (bool flag : p.pageFlags) AppendBool(out, flag);
  out.Short(p.width).Short(p.height).Short(p.value3).Short(p.value4);
  AppendBool(out, p.pageFlag5);
  AppendBool(out, p.flagY);
  for (int font = 1; font <= 6; ++font) AppendFont(out, p.fonts[font]);
  AppendHandle(out, p.description);
  AppendBool(out, p.option2001);
  out.Short(p.option2010).Short(p.option2009).Long(p.option2011);
  for (int16_t margin : p.margins) out.Short(margin);
  if (format < 0x4F560003) return;
  out.Byte(p.optionByte);
  if (format < 0x4F560004) return;
  AppendFont(out, p.fonts[7]);
  out.Long(p.references[10]);
  for (bool option : p.options2005) AppendBool(out, option);
  for (uint8_t byte : p.block) out.Byte(byte);
  out.Short(p.shortValueB).Short(p.option1504).Short(p.option1503);
  if (format < 0x4F560005) return;
  AppendBool(out, p.option1502);
  AppendBool(out, p.flagX);
  out.Long(p.references[5]);
  if (format < 0x4F560009) return;
  for (Handle text : {p.creationDate, p.modificationDate, p.textC, p.textD, p.textE}) AppendHandle(out, text);
}

/// The exam's part of a record in the format, after the problem set's.
inline void AppendExam(RecordBytes& out, int32_t format, const ExamFields& e) {
  for (int kind : {1, 3, 0, 2, 4}) AppendHandle(out, e.typeNames[kind]);
  AppendHandle(out, e.textF);
  out.Short(e.firstQuestionNumber).Short(e.option2004).Short(e.option1501).Short(e.orderMode);
  AppendHandle(out, e.orderCodes);
  for (int16_t position : e.typeOrder) out.Short(position);
  if (format < 0x4F560003) return;
  out.Short(e.value7).Long(e.serial);
  AppendHandle(out, e.typeNames[5]);
  AppendHandle(out, e.typeNames[6]);
  if (format < 0x4F560009) return;
  out.Short(e.valueH).Short(e.valueI).Long(e.valueJ).Long(e.valueK);
  AppendHandle(out, e.textG);
  AppendHandle(out, e.textH);
  if (format < 0x4F56000A) return;
  out.Long(e.referenceL);
}

/// A whole exam record: the persistent header with its version long, then
/// both parts.
inline RecordBytes ExamRecord(int32_t format, const ProblemSetFields& p, const ExamFields& e) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  AppendProblemSet(record, format, p);
  AppendExam(record, format, e);
  return record;
}

/// Every stored field of the quiz options; the defaults are a new record's.
struct QuizFields {
  Handle texts[8];
  uint8_t regenerate = 1, scramble = 1, shuffle = 1;
  int32_t correct = 0, incorrect = 0, skipped = 0, flags = 0;
  int16_t pool = 0, mode = 0;
  int32_t reference = 0;
  uint8_t questionPoints = 1, valueB = 0;
  int16_t valueS = 0;
  int32_t points[6] = {};  // total, correct, incorrect, skipped, L5, L6
};

inline RecordBytes QuizRecord(int32_t format, const QuizFields& q) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  for (Handle text : q.texts) AppendHandle(record, text);
  record.Byte(q.regenerate).Byte(q.scramble).Byte(q.shuffle);
  record.Long(q.correct).Long(q.incorrect).Long(q.skipped).Long(q.flags);
  record.Short(q.pool).Short(q.mode).Long(q.reference);
  record.Byte(q.questionPoints).Byte(q.valueB).Short(q.valueS);
  if (format >= 0x4F560009) {
    for (int32_t value : q.points) record.Long(value);
  }
  return record;
}

/// A part list's record inside its owner's: count, root mark, leaf class,
/// key type and part class (the model's formats carry all five).
struct PartListFields {
  int32_t count = 0;
  int32_t rootMark = 0;
  int32_t leafClass = 11;
  int32_t keyType = 0x6E756C6C;  // "null"
  int32_t partClass = 22;
};

inline void AppendPartList(RecordBytes& out, const PartListFields& parts) {
  out.Long(parts.count).Long(parts.rootMark).Long(parts.leafClass).Long(parts.keyType).Long(parts.partClass);
}

/// An id-list leaf that is its list's root: the ids in order, up to 32.
inline RecordBytes IdListRecord(const std::vector<int32_t>& ids) {
  constexpr uint8_t kLeafRoot = 0x01 | 0x02 | 0x08;
  RecordBytes record;
  record.Persist(kLeafRoot, 0, 1).Short(static_cast<int32_t>(ids.size()));
  for (size_t i = 0; i < 32; ++i) record.Long(i < ids.size() ? ids[i] : 0);
  return record;
}

/// The stored fields of an outline node.
struct NodeFields {
  PartListFields parts;
  int32_t parent = 0;
  int32_t problemSet = 0;
  Handle title;          // sections
  int32_t question = 0;  // question nodes
  Handle name;           // question nodes
  bool movable = true;   // question nodes, from 0x4F560009
  bool flag2 = false;    // question nodes, from 0x4F560009
};

inline RecordBytes SectionRecord(const NodeFields& n) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  AppendPartList(record, n.parts);
  record.Long(n.parent).Long(n.problemSet);
  AppendHandle(record, n.title);
  return record;
}

inline RecordBytes ExamNodeRecord(int32_t format, const NodeFields& n) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  AppendPartList(record, n.parts);
  record.Long(n.parent).Long(n.problemSet).Long(n.question);
  AppendHandle(record, n.name);
  if (format >= 0x4F560009) record.Byte(n.movable ? 0xFF : 0).Byte(n.flag2 ? 0xFF : 0);
  return record;
}

/// The stored fields of a question, by the record's items.
struct QuestionFields {
  PartListFields answers{0, 0, 11, 0x6E756C6C, 27};
  Handle instruction;
  Handle descriptors[5];  // Objective, User1, User2, Skill, Topic
  Handle response, pageText, created, modified;
  int32_t questionText = 0, variant = 0;
  bool trueFalse = false, frozen = false, alternate = false;
  int8_t blankWidth = 90;
  int32_t kind = 0, difficulty = 0, sheet = 0;
  Handle note;
  int32_t valuesL[3] = {0, 0, 0};
  int8_t valueC1 = 0;
  uint8_t reserved = 0;
  int16_t blankCount = 1;
  bool nodeFlag = false, flagB2 = false;
  int32_t valueL2 = 0;
  bool flagB3 = false, flagB4 = false;
  int16_t points = 0, valueS2 = 0, valueS3 = 0;
  Handle third;
  int32_t secondText = 0, studentAnswer = 0;
  Handle textT1, textT2;
  int32_t answerSpace = 0, answerText = 0;
};

inline RecordBytes QuestionRecord(int32_t format, const QuestionFields& q) {
  RecordBytes r;
  r.Persist(0, 0, 1);
  AppendPartList(r, q.answers);
  AppendHandle(r, q.instruction);
  for (Handle descriptor : q.descriptors) AppendHandle(r, descriptor);
  for (Handle text : {q.response, q.pageText, q.created, q.modified}) AppendHandle(r, text);
  r.Long(q.questionText).Long(q.variant);
  AppendBool(r, q.trueFalse);
  AppendBool(r, q.frozen);
  AppendBool(r, q.alternate);
  r.Byte(static_cast<uint8_t>(q.blankWidth)).Long(q.kind).Long(q.difficulty).Long(q.sheet);
  if (format != 0x4F560001) AppendHandle(r, q.note);
  if (format < 0x4F560003) return r;
  for (int32_t value : q.valuesL) r.Long(value);
  r.Byte(static_cast<uint8_t>(q.valueC1)).Byte(q.reserved).Short(q.blankCount);
  if (format < 0x4F560005) return r;
  AppendBool(r, q.nodeFlag);
  AppendBool(r, q.flagB2);
  r.Long(q.valueL2);
  AppendBool(r, q.flagB3);
  AppendBool(r, q.flagB4);
  r.Short(q.points).Short(q.valueS2).Short(q.valueS3);
  if (format < 0x4F560008) return r;
  AppendHandle(r, q.third);
  r.Long(q.secondText);
  if (format < 0x4F560009) return r;
  r.Long(q.studentAnswer);
  AppendHandle(r, q.textT1);
  AppendHandle(r, q.textT2);
  r.Long(q.answerSpace).Long(q.answerText);
  return r;
}

/// The stored fields of an answer; the flags as the bytes on file.
struct AnswerFields {
  int32_t text = 0;
  uint8_t locked = 0;
  uint8_t correct = 0;
  int16_t values[3] = {0, 0, 0};
  int32_t feedback = 0;
  PartListFields alternatives{0, 0, 11, 0x6E756C6C, 26};
};

inline RecordBytes AnswerRecord(int32_t format, const AnswerFields& a) {
  RecordBytes r;
  r.Persist(0, 0, 1);
  r.Long(a.text).Byte(a.locked).Byte(a.correct).Short(a.values[0]);
  if (format == 0x4F560001) return r;
  r.Short(a.values[1]).Short(a.values[2]);
  if (format < 0x4F560003) return r;
  r.Long(a.feedback);
  if (format < 0x4F560009) return r;
  AppendPartList(r, a.alternatives);
  return r;
}

/// The stored fields of a resource; a string resource adds its text.
struct ResourceFields {
  Handle kind, name, created, modified, creator, modifier;
  int32_t useCount = 0;
  Handle text;  // string resources
};

inline RecordBytes ResourceRecord(const ResourceFields& f, bool stringResource) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  for (Handle text : {f.kind, f.name, f.created, f.modified, f.creator, f.modifier})
    AppendHandle(record, text);
  record.Long(f.useCount);
  if (stringResource) AppendHandle(record, f.text);
  return record;
}

inline RecordBytes ManagerRecord(Handle text, Handle counter, int32_t problemSet) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  AppendHandle(record, text);
  AppendHandle(record, counter);
  record.Long(problemSet);
  return record;
}

/// The stored fields of an engine document (class 34's part) and of a
/// formatted text; the defaults are a new empty text's.
struct TextFields {
  Handle bytes;  // the stored bytes: their mark and length
  int32_t packMethod = 0;
  int32_t version = 0x40004;  // stored from 0x4F560007 on
  int32_t styleSource = 0;
  int16_t marker = 2;
  int32_t extraLongs[3] = {};   // stored from 0x4F560003 on
  int16_t extraShorts[2] = {};  // stored from 0x4F560003 on
};

/// The record of a style-run structure (class 35), or the MLorim part of a
/// text's: the header with its version long, the blob's handle, the
/// packing method and, from 0x4F560007, the document version.
inline RecordBytes LorimRecord(int32_t format, const TextFields& t) {
  RecordBytes record;
  record.Persist(0, 0, 1);
  AppendHandle(record, t.bytes);
  record.Long(t.packMethod);
  if (format >= 0x4F560007) record.Long(t.version);
  return record;
}

/// A formatted text's record (class 26): the MLorim part, the style source's
/// id, the marker and, from 0x4F560003, the extras.
inline RecordBytes TextRecord(int32_t format, const TextFields& t = TextFields()) {
  RecordBytes record = LorimRecord(format, t);
  record.Long(t.styleSource).Short(t.marker);
  if (format < 0x4F560003) return record;
  for (int32_t value : t.extraLongs) record.Long(value);
  for (int16_t value : t.extraShorts) record.Short(value);
  return record;
}

/// A store of a document format id with objects of model classes, laid out
/// by the store's independent writer. Each class in use gets its entry in
/// the class list (its ancestors too, with their subclass lists) and an
/// index by id of its objects.
class ModelStoreWriter {
 public:
  explicit ModelStoreWriter(int32_t fileType) : fileType_(fileType) {}

  /// Text data in an extent of its own: the 0xFFFE mark, the UTF-16
  /// characters low byte first and a terminating zero.
  Handle PlaceText(std::u16string_view text) {
    RecordBytes data;
    data.Byte(0xFE).Byte(0xFF);
    for (char16_t unit : text) data.Byte(unit & 0xFF).Byte(unit >> 8);
    data.Byte(0).Byte(0);
    return Handle{writer_.Place(data), static_cast<int32_t>(data.Size())};
  }
  /// Places the record of an object of the class with the id; its mark.
  int32_t Add(int32_t classID, int32_t id, const RecordBytes& record) {
    int32_t mark = writer_.Place(record);
    objects_[classID].push_back({mark, id});
    maxID_ = std::max(maxID_, id);
    return mark;
  }

  /// A record that is no object of a class (a part list's leaf); its mark.
  int32_t PlaceRecord(const RecordBytes& record) { return writer_.Place(record); }

  std::vector<uint8_t> Finish() {
    using store::testing::AppendClassEntry;
    using store::testing::IndexDefinition;
    constexpr uint8_t kNodeRoot = 0x01 | 0x02 | 0x08;
    constexpr int32_t kNull = 0x6E756C6C;  // "null"
    std::set<int32_t> classes;
    for (const auto& [classID, objects] : objects_) {
      for (int32_t at = classID; at != 0; at = ParentOf(at)) classes.insert(at);
    }
    std::map<int32_t, std::vector<int32_t>> subclasses;
    for (int32_t classID : classes) {
      if (classID != 1) subclasses[ParentOf(classID)].push_back(classID);
    }
    std::map<int32_t, int32_t> indexMarks;
    for (auto& [classID, objects] : objects_) {
      std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.id < b.id; });
      RecordBytes index;
      index.Persist(kNodeRoot, 0, 1).Short(static_cast<int32_t>(objects.size()));
      for (size_t i = 0; i < 32; ++i) {
        index.Long(i < objects.size() ? objects[i].mark : 0).Long(i < objects.size() ? objects[i].id : 0);
      }
      indexMarks[classID] = writer_.Place(index);
    }
    std::map<int32_t, int32_t> subclassMarks;
    for (const auto& [classID, children] : subclasses) {
      RecordBytes list;
      list.Persist(kNodeRoot, 0, 1).Short(static_cast<int32_t>(children.size()));
      for (size_t i = 0; i < 8; ++i) list.Long(i < children.size() ? children[i] : 0);
      subclassMarks[classID] = writer_.Place(list);
    }
    RecordBytes entries;
    entries.Persist(kNodeRoot, 0, 1).Short(static_cast<int32_t>(classes.size()));
    for (int32_t classID : classes) {
      auto children = subclasses.find(classID);
      auto objects = objects_.find(classID);
      AppendClassEntry(
          entries, 1024, 16, false,
          static_cast<uint8_t>(children == subclasses.end() ? 0 : children->second.size()), classID,
          objects == objects_.end() ? 0 : static_cast<int32_t>(objects->second.size()),
          subclassMarks.count(classID) ? subclassMarks[classID] : 0, 0,
          {IndexDefinition{7, indexMarks.count(classID) ? indexMarks[classID] : 0, classID, kNull}});
    }
    // A class node reserves room for 16 entries of 4 index slots up to
    // 0x4F560004, of 16 after.
    size_t slots = fileType_ <= 0x4F560004 ? 4 : 16;
    int32_t classMark = writer_.Place(entries, 8 + 16 * (3 + 16 + slots * 16));
    writer_.Header(fileType_, 0, classMark, static_cast<int32_t>(classes.size()), maxID_ + 1, 1024);
    return writer_.Bytes();
  }

 private:
  struct Object {
    int32_t mark;
    int32_t id;
  };
  // The registry's parents of the classes the fixtures use.
  static int32_t ParentOf(int32_t classID) {
    switch (classID) {
      case 29:
        return 30;
      case 31:
      case 33:
        return 22;
      case 38:
      case 39:
      case 40:
      case 45:
      case 47:
      case 48:
        return 37;
      case 49:
        return 48;
      case 22:
        return 10;
      case 26:
      case 35:
        return 34;
      case 34:
        return 2;
      case 1:
        return 0;
      default:
        return 1;
    }
  }

  int32_t fileType_;
  store::testing::StoreFileWriter writer_;
  std::map<int32_t, std::vector<Object>> objects_;
  int32_t maxID_ = 0;
};

/// The model's environment with the file type of new stores chosen by the
/// test, so records can be written in any document format.
class TypedEnvironment : public MEnvironment {
 public:
  explicit TypedEnvironment(int32_t fileType = kCurrentFormatID) : newFileType(fileType) {}
  int32_t GetFileType(store::ArxStoreSpace*) override { return newFileType; }
  int32_t newFileType;
};

/// The record bytes of a stored object: length bytes from its mark.
inline std::vector<uint8_t> RecordAt(const std::vector<uint8_t>& file, int32_t mark, size_t length) {
  if (mark <= 0 || static_cast<size_t>(mark) + length > file.size()) return {};
  return std::vector<uint8_t>(file.begin() + mark, file.begin() + mark + static_cast<ptrdiff_t>(length));
}

}  // namespace npoveq::model::testing
