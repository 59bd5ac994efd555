// External handles: kernel objects that outlive one call (an open database,
// a track service, a memory store, a learning or distillation engine), each
// owned by a heap record that one Node-API external owns.
//
// The pattern, shared by every kind:
//  - creation hands the record to createHandle, which wraps it in an external
//    whose finalizer deletes it when the host collects the value (or when
//    the environment shuts down);
//  - every function that takes the handle finds the record again with
//    findHandle, which refuses anything that is not a live record of the
//    expected kind with the kind's own text.
//
// How the kind travels with the external: Node-API externals carry a bare
// pointer, and an external made by another addon carries a pointer we know
// nothing about. So the kernel keeps a process-wide registry of its live
// records with their kinds: a record is entered before its external exists
// and removed by the finalizer before it is deleted. findHandle asks the
// registry before it touches the pointer, so a foreign pointer, or a record
// of another kind, is refused without ever being dereferenced. The registry
// takes a mutex because worker threads are separate environments running on
// separate threads, each making and finalizing its own handles.
//
// A new kind needs: a record type with `static constexpr HandleKind kKind`,
// a finalizer `void finalizeX(napi_env, void*, void*)` that forwards to
// finalizeHandle<Record>, creation through createHandle(env, record,
// finalizeX), and a look-up that calls findHandle with the kind's refusal
// texts and then tests the record's own liveness. For example:
//
//   TrajectoryHandle* getTrajectoryHandle(napi_env env, napi_value value) {
//     auto* h = findHandle<TrajectoryHandle>(env, value, kNotATrackHandle, kDeadTrackHandle);
//     if (h->service == nullptr) throw std::invalid_argument(kDeadTrackHandle);
//     return h;
//   }
#pragma once

#include <node_api.h>

#include <memory>
#include <string>

#include "addon/binding.h"

namespace kiv_napi {

enum class HandleKind { Database, Trajectory, MemoryStore, Learning, Distillation };

namespace handle_registry {

// Records the kernel made and the host has not yet collected.
void enter(const void* record, HandleKind kind);
void remove(const void* record) noexcept;
bool holds(const void* record, HandleKind kind);

}  // namespace handle_registry

// The pointer carried by `value` when it is an external holding a live
// record of `kind`; otherwise throws std::invalid_argument(refusal). An
// external that carries a null pointer is refused with nullRefusal when one
// is given (the kinds other than the database call that a dead handle).
void* findRecord(napi_env env, napi_value value, HandleKind kind, const std::string& refusal,
                 const char* nullRefusal = nullptr);

template <typename Record>
Record* findHandle(napi_env env, napi_value value, const std::string& refusal, const char* nullRefusal = nullptr) {
  return static_cast<Record*>(findRecord(env, value, Record::kKind, refusal, nullRefusal));
}

// The finalizer body every kind forwards to: forgets the record, then
// deletes it (which releases the objects it owns).
template <typename Record>
void finalizeHandle(napi_env /*env*/, void* data, void* /*hint*/) {
  if (data == nullptr) return;
  handle_registry::remove(data);
  delete static_cast<Record*>(data);
}

// Wraps `record` in a new external with `finalizer`. On failure nothing
// stays allocated: the record (and what it owns) is deleted and the failure
// is thrown through check ("napi_create_external").
template <typename Record>
napi_value createHandle(napi_env env, std::unique_ptr<Record> record, napi_finalize finalizer) {
  // Entered first: once the external exists its finalizer owns the record,
  // and nothing after that point may throw.
  handle_registry::enter(record.get(), Record::kKind);
  napi_value external = nullptr;
  const napi_status status = bindings().napi_create_external(env, record.get(), finalizer, nullptr, &external);
  if (status != napi_ok) {
    handle_registry::remove(record.get());
    check(env, status, "napi_create_external");
  }
  record.release();
  return external;
}

}  // namespace kiv_napi
