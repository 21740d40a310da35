// Connection points and the property bag.
#include "com/ConnectionPoint.h"

#include "ComInternals.h"

#include <algorithm>
#include <cstring>

namespace npoveq::com {
namespace {

// The longest property name a bag reads.
constexpr std::size_t kLongestName = 4096;

// Counts characters up to the terminator, but the loop also runs while length equals kLongestName,
// so at most 4097 characters are read. An unterminated or overlong name is cut there rather than
// scanned without limit.
std::u16string_view BoundedName(LPCOLESTR name) {
  std::size_t length = 0;
  while (length <= kLongestName && name[length] != 0) ++length;
  return std::u16string_view(name, length);
}

// Copies the text together with its terminator, hence size() + 1 in both the allocation and the
// memcpy. The memory comes from CoTaskMemAlloc, so the receiver frees it with CoTaskMemFree.
// Returns null when the allocation fails.
LPOLESTR TaskCopy(const std::u16string& text) {
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return copy;
}

}  // namespace

ConnectionPoint::ConnectionPoint(IUnknown& owner, IConnectionPointContainer& container, const IID& events)
    : owner(owner), container(container), events(events) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Both interfaces are answered with the same pointer, so comparing IUnknown pointers identifies
  // this object.
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = events;
  return S_OK;
}

// Hands out the container given at construction and adds a reference, which the caller must
// release.
HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (out == nullptr) return E_POINTER;
  *out = &container;
  container.AddRef();
  return S_OK;
}

// The cookie is zeroed first, so every failing path leaves it at 0. A sink is accepted if it
// answers either the event interface or plain IDispatch. Either way it is held and later called as
// IDispatch. Cookies come from nextCookie, which is incremented on each successful Advise.
HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  ComPtr<IDispatch> dispatch;
  if (FAILED(sink->QueryInterface(events, dispatch.PutVoid())) &&
      FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid())))
    return CONNECT_E_CANNOTCONNECT;
  *cookie = nextCookie++;
  sinks.push_back({*cookie, std::move(dispatch)});
  // The callback runs after every successful add and every successful removal, never after a
  // refused one.
  if (onSinkChanged) onSinkChanged(LastSink());
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  auto it =
      std::find_if(sinks.begin(), sinks.end(), [cookie](const Connection& c) { return c.cookie == cookie; });
  // An unknown cookie, or one already removed, yields CONNECT_E_NOCONNECTION and changes nothing.
  if (it == sinks.end()) return CONNECT_E_NOCONNECTION;
  // The sink goes after the list no longer holds it: its release may call back.
  ComPtr<IDispatch> gone = std::move(it->sink);
  sinks.erase(it);
  if (onSinkChanged) onSinkChanged(LastSink());
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  // Enumeration is not offered. The out pointer is still nulled, so a caller that releases it does
  // not touch garbage.
  if (connections != nullptr) *connections = nullptr;
  return E_NOTIMPL;
}

void ConnectionPoint::Fire(DISPID id, std::span<Variant> args) {
  // A copy: a sink may connect or disconnect while it is called.
  std::vector<ComPtr<IDispatch>> targets;
  for (const Connection& connection : sinks) targets.push_back(connection.sink);
  // Sinks are called in the order they were advised. Each call's result is ignored, so one failing
  // sink does not stop the rest.
  for (const ComPtr<IDispatch>& sink : targets) CallById(sink.Get(), id, DISPATCH_METHOD, args, nullptr);
}

// Swapping first leaves sinks empty before any sink is released. A release that calls back into
// Fire or Unadvise therefore finds no connections. onSinkChanged is not called here.
void ConnectionPoint::DisconnectAll() {
  std::vector<Connection> gone;
  gone.swap(sinks);
  gone.clear();
}

ComPtr<PropertyBag> PropertyBag::Create() { return ComPtr<PropertyBag>(new PropertyBag()); }

void* PropertyBag::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IPropertyBag2) return static_cast<IPropertyBag2*>(this);
  return nullptr;
}

// Duplicates are not checked. IndexOf returns the first match, so a later entry with the same name
// is never read or replaced.
void PropertyBag::Add(std::u16string name, std::u16string value) {
  entries.push_back({std::move(name), std::move(value)});
}

// The hint is tried first as an index. If that entry matches, no scan is needed; otherwise a
// linear scan runs. Matching ignores case. Example: entries Width, Height; name "height" with hint
// 0 fails at 0, and the scan returns 1.
long PropertyBag::IndexOf(LPCOLESTR name, DWORD hint) const {
  std::u16string_view wanted = BoundedName(name);
  if (hint < entries.size() && EqualNoCase(entries[hint].name, wanted)) return static_cast<long>(hint);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (EqualNoCase(entries[i].name, wanted)) return static_cast<long>(i);
  return -1;
}

// Each slot gets its own result. A missing name sets E_INVALIDARG there and makes the overall
// result E_FAIL, but the remaining slots are still read. Values are stored as text and converted
// to the requested vt, where VT_EMPTY means BSTR. The error log is ignored.
HRESULT PropertyBag::Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* results) {
  if (count == 0) return S_OK;
  if (properties == nullptr || values == nullptr || results == nullptr) return E_POINTER;
  HRESULT overall = S_OK;
  for (ULONG i = 0; i < count; ++i) {
    // Every output starts as VT_EMPTY, so a slot that is not found or fails conversion holds no
    // stale value.
    VariantInit(&values[i]);
    long index =
        properties[i].pstrName != nullptr ? IndexOf(properties[i].pstrName, properties[i].dwHint) : -1;
    if (index < 0) {
      results[i] = E_INVALIDARG;
      overall = E_FAIL;
      continue;
    }
    Variant text = Variant::Text(entries[static_cast<std::size_t>(index)].value);
    VARTYPE wanted = properties[i].vt == VT_EMPTY ? static_cast<VARTYPE>(VT_BSTR) : properties[i].vt;
    // A Text variant that did not come out as a BSTR is reported as out of memory for that slot.
    results[i] = text.vt == VT_BSTR ? VariantChangeType(&values[i], &text, 0, wanted) : E_OUTOFMEMORY;
    if (FAILED(results[i])) overall = E_FAIL;
  }
  return overall;
}

// Stops at the first bad entry and returns its error; entries written before it stay written.
// Values are stored as text: VARIANT_ALPHABOOL turns booleans into words rather than numbers.
HRESULT PropertyBag::Write(ULONG count, PROPBAG2* properties, VARIANT* values) {
  if (count == 0) return S_OK;
  if (properties == nullptr || values == nullptr) return E_POINTER;
  for (ULONG i = 0; i < count; ++i) {
    if (properties[i].pstrName == nullptr) return E_INVALIDARG;
    Variant text;
    HRESULT hr = VariantChangeType(&text, &values[i], VARIANT_ALPHABOOL, VT_BSTR);
    if (FAILED(hr)) return hr;
    std::u16string name(BoundedName(properties[i].pstrName));
    // Every written name is recorded in writes, including repeats and names that replaced an
    // existing entry.
    writes.push_back(name);
    long index = IndexOf(properties[i].pstrName, properties[i].dwHint);
    if (index >= 0) {
      entries[static_cast<std::size_t>(index)].value = BstrText(text.bstrVal);
    } else {
      entries.push_back({name, BstrText(text.bstrVal)});
    }
  }
  return S_OK;
}

HRESULT PropertyBag::CountProperties(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(entries.size());
  return S_OK;
}

// Names are task-memory copies the caller frees. dwHint is set to the entry's index, so a later
// Read given that hint skips the scan. The count is clamped: with 5 entries, first 3 and count 10,
// take is 2. If a copy fails, the names already made are freed and described stays 0.
HRESULT PropertyBag::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* described) {
  if (properties == nullptr || described == nullptr) return E_POINTER;
  *described = 0;
  // A start at or past the end is refused even when count is 0.
  if (first >= entries.size()) return E_INVALIDARG;
  ULONG available = static_cast<ULONG>(entries.size()) - first;
  ULONG take = std::min(count, available);
  for (ULONG i = 0; i < take; ++i) {
    PROPBAG2& property = properties[i];
    property = PROPBAG2{};
    property.dwType = PROPBAG2_TYPE_DATA;
    property.vt = VT_BSTR;
    property.dwHint = first + i;
    property.pstrName = TaskCopy(entries[first + i].name);
    if (property.pstrName == nullptr) {
      for (ULONG j = 0; j < i; ++j) {
        CoTaskMemFree(properties[j].pstrName);
        properties[j].pstrName = nullptr;
      }
      return E_OUTOFMEMORY;
    }
  }
  *described = take;
  return S_OK;
}

HRESULT PropertyBag::LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) { return E_NOTIMPL; }

}  // namespace npoveq::com
