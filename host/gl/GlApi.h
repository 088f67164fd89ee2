// GlApi: the one table of GL entry points the engine calls, e.g. host::gl::Api().glClear(...).
// A context (GlContext, Window) loads a table from the driver and makes it current; logic tests
// swap in GlRecorder's table instead. Before any table is set, Api() is a table of no-ops.
// Stands on the entry-point list of GlEntryPoints.h and on dlopen for libGLESv1_CM.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/gl/GlEntryPoints.h"
#include "host/gl/GlTypes.h"

namespace host::gl {

struct GlApi {
#define HOST_GL_API_MEMBER(ret, name, params) ret(GL_APIENTRY* name) params = nullptr;
  HOST_GL_ALL_ENTRIES(HOST_GL_API_MEMBER)
#undef HOST_GL_API_MEMBER
};

// The process-wide current table. Never null: falls back to NullApi().
const GlApi& Api();

// Makes `api` current (null means NullApi()) and returns the table that was current. The table
// must outlive its time as current.
const GlApi* SetApi(const GlApi* api);

// A table whose every entry does nothing and returns zero / null. Calls made with no context
// (or entries a driver lacks) land here rather than on a null pointer.
const GlApi& NullApi();

// Makes a table current for one scope and restores the previous one after.
class ScopedApi {
 public:
  explicit ScopedApi(const GlApi* api) : previous_(SetApi(api)) {}
  ~ScopedApi() { SetApi(previous_); }
  ScopedApi(const ScopedApi&) = delete;
  ScopedApi& operator=(const ScopedApi&) = delete;

 private:
  const GlApi* previous_;
};

// Looks up an extension entry by name; returns null when unknown.
using ProcLoader = std::function<void*(const char* name)>;

// Fills `api` from the driver: core entries from libGLESv1_CM, extension entries through
// `extensionLoader`. Extension entries the loader does not know point at no-ops and are listed in
// `missingExtensions` (when given). Fails, with a message in `error`, when the library cannot be
// opened or lacks a core entry.
bool LoadApi(GlApi* api, const ProcLoader& extensionLoader, std::vector<std::string>* missingExtensions,
             std::string* error);

// The names of every entry in the table, core first, in table order.
const std::vector<std::string>& EntryNames();

}  // namespace host::gl
