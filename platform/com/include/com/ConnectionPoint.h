// Connection points for event interfaces, and the in-memory property bag
// a container fills from a page's parameters.
#pragma once

#include "com/ComObject.h"
#include "com/Dispatch.h"
#include "com/OleControls.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace npoveq::com {

/// One event interface of an object. It lives inside its owner and shares
/// the owner's reference count; its sinks are held until Unadvise or until
/// the owner goes.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IUnknown& owner, IConnectionPointContainer& container, const IID& events);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return owner.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner.Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  /// A sink must answer the event interface or IDispatch
  /// (CONNECT_E_CANNOTCONNECT otherwise).
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  const IID& Events() const { return events; }
  std::size_t SinkCount() const { return sinks.size(); }
  /// The most recently connected sink, or null.
  IDispatch* LastSink() const { return sinks.empty() ? nullptr : sinks.back().sink.Get(); }

  /// Calls event id on every sink with args (first first); a sink's failure
  /// is not passed on. By-reference arguments carry back what sinks set.
  void Fire(DISPID id, std::span<Variant> args);
  /// Drops every sink.
  void DisconnectAll();

  /// Told the newest sink (null when none is left) after each change.
  std::function<void(IUnknown* sink)> onSinkChanged;

 private:
  struct Connection {
    DWORD cookie;
    ComPtr<IDispatch> sink;
  };
  IUnknown& owner;
  IConnectionPointContainer& container;
  IID events;
  std::vector<Connection> sinks;
  DWORD nextCookie = 1;
};

/// A property bag of named values in page order, as a container reads a
/// page's parameters. Names compare without regard to case (A-Z); the
/// first of equal names wins a Read.
class PropertyBag final : public RefCounted, public IPropertyBag2 {
 public:
  static ComPtr<PropertyBag> Create();
  NPOVEQ_COM_UNKNOWN

  void Add(std::u16string name, std::u16string value);
  std::size_t Count() const { return entries.size(); }

  HRESULT STDMETHODCALLTYPE Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values,
                                 HRESULT* results) override;
  /// Writes are recorded (Writes) and replace a value of the same name.
  HRESULT STDMETHODCALLTYPE Write(ULONG count, PROPBAG2* properties, VARIANT* values) override;
  HRESULT STDMETHODCALLTYPE CountProperties(ULONG* count) override;
  HRESULT STDMETHODCALLTYPE GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties,
                                            ULONG* described) override;
  HRESULT STDMETHODCALLTYPE LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object,
                                       IErrorLog* errorLog) override;

  /// The names written through Write, in order.
  const std::vector<std::u16string>& Writes() const { return writes; }

 private:
  PropertyBag() = default;
  void* FindInterface(REFIID riid) override;
  /// The entry named name (hint first when it fits), or -1.
  long IndexOf(LPCOLESTR name, DWORD hint) const;

  struct Entry {
    std::u16string name;
    std::u16string value;
  };
  std::vector<Entry> entries;
  std::vector<std::u16string> writes;
};

}  // namespace npoveq::com
