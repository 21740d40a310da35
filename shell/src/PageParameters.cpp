// The page-parameter tree of an instance.
#include "shell/PageParameters.h"

#include <climits>
#include <cstring>

#include "shell/BrowserFunctions.h"

namespace npoveq::shell {
namespace {

// Lookups copy the asked name into a buffer of this many characters.
constexpr std::size_t kLookupNameLimit = 256;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Byte-wise comparison with bytes taken as unsigned, as strcmp does.
int CompareNames(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

void LowerCaseAscii(char* text) {
  if (text == nullptr) return;
  for (; *text != '\0'; ++text) {
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
  }
}

PageParameter::PageParameter(char* name, char* value) : name(name), value(value) {}

PageParameter::~PageParameter() {
  DeleteSubtree(left);
  DeleteSubtree(right);
  NPN_MemFree(name);
  NPN_MemFree(value);
}

// Without recursion: a page may give thousands of names in sorted order,
// which makes the tree a list as deep as the page is long. Right rotations
// turn the subtree into a right-leaning list whose nodes are deleted one by
// one, each already without children.
void PageParameter::DeleteSubtree(PageParameter* node) {
  while (node != nullptr) {
    if (PageParameter* top = node->left) {
      node->left = top->right;
      top->right = node;
      node = top;
      continue;
    }
    PageParameter* next = node->right;
    node->right = nullptr;
    delete node;
    node = next;
  }
}

PageParameter* PageParameter::Find(const char* lowerName) {
  PageParameter* node = this;
  while (node != nullptr) {
    int order = CompareNames(lowerName, node->name);
    if (order == 0) return node;
    node = order < 0 ? node->left : node->right;
  }
  return nullptr;
}

void PageParameter::Insert(PageParameter* node) {
  PageParameter* at = this;
  for (;;) {
    int order = CompareNames(node->name, at->name);
    if (order == 0) {
      delete node;
      return;
    }
    PageParameter*& child = order < 0 ? at->left : at->right;
    if (child == nullptr) {
      child = node;
      return;
    }
    at = child;
  }
}

PageParameters::PageParameters(std::int16_t count, const char* const* names, const char* const* values) {
  if (names != nullptr && values != nullptr) {
    for (int i = 0; i < count; ++i) {
      char* name = CopyToBrowserMemory(names[i] != nullptr ? names[i] : "");
      char* value = CopyToBrowserMemory(values[i] != nullptr ? values[i] : "");
      PageParameter* node = nullptr;
      if (name != nullptr && value != nullptr) {
        LowerCaseAscii(name);
        node = new PageParameter(name, value);
      }
      if (node == nullptr) {
        NPN_MemFree(name);
        NPN_MemFree(value);
        continue;
      }
      if (root == nullptr) {
        root = node;
      } else {
        root->Insert(node);
      }
    }
  }
  if (root == nullptr && (count <= 0 || names == nullptr || values == nullptr)) {
    char* name = CopyToBrowserMemory("");
    char* value = CopyToBrowserMemory("");
    if (name != nullptr && value != nullptr) root = new PageParameter(name, value);
    if (root == nullptr) {
      NPN_MemFree(name);
      NPN_MemFree(value);
    }
  }
}

PageParameters::~PageParameters() { delete root; }

const PageParameter* PageParameters::Lookup(const char* name) const {
  if (root == nullptr || name == nullptr) return nullptr;
  char lowerName[kLookupNameLimit];
  std::size_t length = strnlen(name, kLookupNameLimit);
  if (length >= kLookupNameLimit) return nullptr;
  std::memcpy(lowerName, name, length + 1);
  LowerCaseAscii(lowerName);
  return root->Find(lowerName);
}

const char* PageParameters::Get(const char* name) const {
  const PageParameter* node = Lookup(name);
  return node != nullptr ? node->Value() : emptyText;
}

int PageParameters::GetInt(const char* name, int defaultValue) const {
  const PageParameter* node = Lookup(name);
  if (node == nullptr || node->Value()[0] == '\0') return defaultValue;
  const char* at = node->Value();
  while (IsBlank(*at)) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  long long number = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    // Stop growing past the int range; the sign is applied after.
    if (number <= static_cast<long long>(INT_MAX) + 1) number = number * 10 + (*at - '0');
  }
  if (negative) number = -number;
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

}  // namespace npoveq::shell
