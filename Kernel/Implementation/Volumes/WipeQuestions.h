#pragma once

// The questions a free-space wipe asks its job when a write fails, shared by
// the families that wipe.

#include <QString>

class CEntryHandle;
class CProcess;
class CVolume;
class cStorage;

// Writes length bytes at offset through the handle; a failure asks the job
// (Abort, Retry, Ignore, Ignore all) about the sectors it touched. False ends
// the pass: an abort, or a failure with no job to ask.
bool WriteAskingTheJob(CProcess* job, CVolume* volume, CEntryHandle* handle, quint64 offset, quint32 length,
                       const char* data, bool* ignoreAll);

// One question to the job with all four answers; Ignore all is remembered in
// ignoreAll. Abort without a job.
int AskTheWipeJob(CProcess* job, int code, cStorage* object, quint64 position, int count, const QString& text,
                  int error, bool* ignoreAll);
