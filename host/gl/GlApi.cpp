// The current-table switch, the no-op table and the driver loader of GlApi.h.
#include "host/gl/GlApi.h"

#include <dlfcn.h>

#include <atomic>
#include <type_traits>

#include "host/gl/TextureStorage.h"

namespace host::gl {
namespace {

// A do-nothing stand-in for an entry of type F.
template <typename F>
struct NoOp;
// Splits a function pointer type into its return and argument types, so that Call has exactly the
// signature and calling convention of the entry it replaces.
template <typename R, typename... A>
struct NoOp<R(GL_APIENTRY*)(A...)> {
  static R GL_APIENTRY Call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

GlApi MakeNullApi() {
  GlApi api;
#define HOST_GL_NULL_ENTRY(ret, name, params) api.name = &NoOp<decltype(api.name)>::Call;
  HOST_GL_ALL_ENTRIES(HOST_GL_NULL_ENTRY)
#undef HOST_GL_NULL_ENTRY
  return api;
}

// Null stands for the no-op table, so Api() works before any table has been set.
std::atomic<const GlApi*> g_current{nullptr};

// libGLESv1_CM stays loaded for the life of the process: tables point into it.
void* GlesLibrary(std::string* error) {
  // A static local, so the load is tried once per process and a failure is kept as well. Later
  // failing calls may find no dlerror text left, hence the fallback wording.
  static void* handle = dlopen("libGLESv1_CM.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (!handle && error) {
    const char* why = dlerror();
    *error = std::string("cannot load libGLESv1_CM.so.1: ") + (why ? why : "unknown reason");
  }
  return handle;
}

}  // namespace

const GlApi& NullApi() {
  static const GlApi api = MakeNullApi();
  return api;
}

const GlApi& Api() {
  // The acquire pairs with the release in SetApi: a thread that sees the new pointer also sees the
  // entries written before it was published. A table should be filled before it is made current.
  const GlApi* api = g_current.load(std::memory_order_acquire);
  return api ? *api : NullApi();
}

const GlApi* SetApi(const GlApi* api) {
  const GlApi* previous = g_current.exchange(api, std::memory_order_acq_rel);
  // Never returns null, so ScopedApi can hand the result straight back to SetApi.
  return previous ? previous : &NullApi();
}

// If the library cannot be opened, the table is left untouched. If a core entry is missing, the
// table has already been overwritten, with no-ops in the gaps.
bool LoadApi(GlApi* api, const ProcLoader& extensionLoader, std::vector<std::string>* missingExtensions,
             std::string* error) {
  void* library = GlesLibrary(error);
  if (!library) return false;
  *api = NullApi();
  std::string missingCore;
// Missing names are gathered over the whole list, so one error message reports them all.
#define HOST_GL_LOAD_CORE(ret, name, params)                 \
  if (void* p = dlsym(library, #name)) {                     \
    api->name = reinterpret_cast<decltype(api->name)>(p);    \
  } else {                                                   \
    missingCore += missingCore.empty() ? #name : ", " #name; \
  }
  HOST_GL_CORE_ENTRIES(HOST_GL_LOAD_CORE)
#undef HOST_GL_LOAD_CORE
  if (!missingCore.empty()) {
    if (error) *error = "libGLESv1_CM lacks " + missingCore;
    return false;
  }
// An empty loader counts as knowing no extension: each one keeps its no-op and is listed as
// missing, and loading still succeeds.
#define HOST_GL_LOAD_EXTENSION(ret, name, params)                     \
  if (void* p = extensionLoader ? extensionLoader(#name) : nullptr) { \
    api->name = reinterpret_cast<decltype(api->name)>(p);             \
  } else if (missingExtensions) {                                     \
    missingExtensions->push_back(#name);                              \
  }
  HOST_GL_EXTENSION_ENTRIES(HOST_GL_LOAD_EXTENSION)
#undef HOST_GL_LOAD_EXTENSION
  CountTextureStorage(api);
  return true;
}

const std::vector<std::string>& EntryNames() {
  // Built from the same entry list as the struct's members, so names and table cannot drift apart.
  static const std::vector<std::string> names = {
#define HOST_GL_ENTRY_NAME(ret, name, params) #name,
      HOST_GL_ALL_ENTRIES(HOST_GL_ENTRY_NAME)
#undef HOST_GL_ENTRY_NAME
  };
  return names;
}

}  // namespace host::gl
