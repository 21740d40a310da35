// Fuzz target for what a container reads from a page: the object element
// and its params, the class id, and a control reading every param from the
// property bag in each type. Any bytes: no crash, leak or read past them.
#include "com/ConnectionPoint.h"
#include "com/ObjBase.h"
#include "npapi/EmbedPage.h"
#include "win32/LayerConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace npoveq;
  npapi::ObjectPage page =
      npapi::ParseObjectPage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!page.ok) return 0;
  if (const std::string* classId = page.element.Find("classid")) {
    GUID clsid;
    com::ParseGuid(win32::FromUtf8(*classId), &clsid);
    std::u16string text = win32::FromUtf8(*classId);
    CLSIDFromString(text.c_str(), &clsid);
  }
  com::ComPtr<com::PropertyBag> bag = com::PropertyBag::Create();
  for (const npapi::EmbedAttribute& param : page.params)
    bag->Add(win32::FromUtf8(param.name), win32::FromUtf8(param.value));
  ULONG count = 0;
  bag->CountProperties(&count);
  for (ULONG i = 0; i < count; ++i) {
    PROPBAG2 property{};
    ULONG described = 0;
    if (FAILED(bag->GetPropertyInfo(i, 1, &property, &described)) || described != 1) __builtin_trap();
    for (VARTYPE type : {VT_EMPTY, VT_BSTR, VT_I4, VT_BOOL, VT_R8, VT_UI1}) {
      property.vt = type;
      com::Variant value;
      HRESULT result = S_OK;
      bag->Read(1, &property, nullptr, &value, &result);
    }
    CoTaskMemFree(property.pstrName);
  }
  return 0;
}
