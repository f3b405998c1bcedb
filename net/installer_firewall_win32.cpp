// The Windows Firewall authorised-application entry that the installer adds for itself before its
// notification requests.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <ole2.h>

#include "net/notifications_win32.h"

namespace rp {
namespace {

// Owns one COM reference and releases it on scope exit. It has to be passed by reference, since a
// copy would release the same interface twice.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // For calls that hand back an interface; a pointer already held is overwritten without a
  // Release, so use it on an empty ComPtr.
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComScope() {
    // S_FALSE, returned when COM was already initialised on this thread, counts as success and
    // needs its own CoUninitialize; a failed call must not be balanced.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : b_(SysAllocString(text.c_str())) {}
  ~Bstr() { SysFreeString(b_); }
  BSTR get() const { return b_; }

 private:
  BSTR b_;
};

// Walks from the firewall manager through the local policy to the current profile and its list.
// The interfaces in between are released on return, while `apps` keeps its own reference.
bool authorizedApplications(ComPtr<INetFwAuthorizedApplications>& apps) {
  ComPtr<INetFwMgr> manager;
  if (FAILED(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                              reinterpret_cast<void**>(manager.out()))))
    return false;
  ComPtr<INetFwPolicy> policy;
  if (FAILED(manager->get_LocalPolicy(policy.out())) || !policy) return false;
  ComPtr<INetFwProfile> profile;
  if (FAILED(policy->get_CurrentProfile(profile.out())) || !profile) return false;
  return SUCCEEDED(profile->get_AuthorizedApplications(apps.out())) && apps;
}

}  // namespace

bool addFirewallApplication(const std::wstring& programPath, const std::wstring& name) {
  // Declared before the interface pointers so that it is destroyed after them: they must be
  // released before CoUninitialize runs.
  ComScope com;
  ComPtr<INetFwAuthorizedApplications> apps;
  if (!authorizedApplications(apps)) return false;
  ComPtr<INetFwAuthorizedApplication> app;
  if (FAILED(CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                              IID_INetFwAuthorizedApplication, reinterpret_cast<void**>(app.out()))))
    return false;
  Bstr path(programPath), title(name);
  // The entry is filled completely before it joins the list, so a failing setter leaves the
  // firewall unchanged.
  if (FAILED(app->put_ProcessImageFileName(path.get())) || FAILED(app->put_Name(title.get())) ||
      FAILED(app->put_Scope(NET_FW_SCOPE_ALL)) || FAILED(app->put_IpVersion(NET_FW_IP_VERSION_ANY)) ||
      FAILED(app->put_Enabled(VARIANT_TRUE)))
    return false;
  return SUCCEEDED(apps->Add(app.p));
}

bool removeFirewallApplication(const std::wstring& programPath) {
  ComScope com;
  ComPtr<INetFwAuthorizedApplications> apps;
  if (!authorizedApplications(apps)) return false;
  Bstr path(programPath);
  // The program path identifies the entry here; the display name plays no part.
  return SUCCEEDED(apps->Remove(path.get()));
}

}  // namespace rp
