#include "WipeQuestions.h"

#include "CProcess.h"
#include "CVolume.h"
#include "KernelEvents.h"
#include "Volumes/CEntryHandle.h"

namespace {

constexpr int kUnknownError = 13;
constexpr int kAllAnswers = Abort | Retry | Ignore | IgnoreAll;

} // namespace

bool WriteAskingTheJob(CProcess* job, CVolume* volume, CEntryHandle* handle, quint64 offset, quint32 length,
                       const char* data, bool* ignoreAll)
{
    for (;;) {
        int error = 0;
        if (handle->Write(offset, length, data, &error))
            return true;
        if (!job)
            return false;
        const quint32 sectorSize = volume->GetSectorSize();
        const quint64 position = handle->TranslateOffset(offset);
        const quint64 sector = position == CEntryHandle::SparseStart ? 0 : position / sectorSize;
        const int sectors = int((quint64(length) + sectorSize - 1) / sectorSize);
        const int answer = job->SendActionEvent(SectorWriteError, volume, sector, sectors, volume->GetDisplayName(),
                                                error ? error : kUnknownError, *ignoreAll, kAllAnswers);
        if (answer == Retry)
            continue;
        if (answer == IgnoreAll)
            *ignoreAll = true;
        return answer != Abort;
    }
}

int AskTheWipeJob(CProcess* job, int code, cStorage* object, quint64 position, int count, const QString& text,
                  int error, bool* ignoreAll)
{
    if (!job)
        return Abort;
    const int answer =
        job->SendActionEvent(code, object, position, count, text, error, ignoreAll && *ignoreAll, kAllAnswers);
    if (answer == IgnoreAll && ignoreAll)
        *ignoreAll = true;
    return answer;
}
