#include "FreeRunWipe.h"

#include "CProcess.h"
#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "KernelErrors.h"
#include "KernelEvents.h"
#include "Volumes/WipeQuestions.h"

#include <cstring>

QString HoldVolumeForWipe(CVolume* volume, bool* held, int* error)
{
    if (volume->IsLocked())
        return QString();
    int lockError = 0;
    if (volume->Lock(&lockError)) {
        *held = true;
        return QString();
    }
    *error = lockError ? lockError : ErrorAccessDenied;
    return QStringLiteral("the volume is mounted");
}

void ReleaseWipeHold(CVolume* volume, bool* held)
{
    if (*held) {
        int error = 0;
        volume->Unlock(&error);
    }
    *held = false;
}

bool ReportWipeFailure(CVolume* volume, CProcess* job, const QString& text, int error)
{
    if (cKernelRoot* root = volume->GetRoot())
        root->SendInternalEvent(volume->GetDisplayName() + QStringLiteral(": ") + text);
    if (job)
        job->SendActionEvent(WipeError, volume, 0, 0, volume->GetDisplayName(), error, false, Abort);
    return false;
}

bool RefuseFreeSpaceWipe(CVolume* volume, CProcess* job, const QString& reason, int error)
{
    return ReportWipeFailure(volume, job, QStringLiteral("Free space cannot be wiped: %1").arg(reason), error);
}

bool AllowFreeSpaceWipe(CVolume* volume, CProcess* job, QString reason, int error, bool* held)
{
    if (reason.isEmpty() && !volume->IsWritable()) {
        reason = QStringLiteral("the storage is read-only");
        error = ErrorWriteProtect;
    }
    if (reason.isEmpty() && held)
        reason = HoldVolumeForWipe(volume, held, &error);
    return reason.isEmpty() || RefuseFreeSpaceWipe(volume, job, reason, error);
}

FreeRunWipe::FreeRunWipe(CProcess* job, CVolume* volume, CEntryHandle* handle, const char* unitPattern,
                         quint32 unitBytes, bool* ignoreAll, quint32 pieceBytes)
    : m_job(job), m_volume(volume), m_handle(handle), m_unitBytes(unitBytes ? unitBytes : 1),
      m_unitsPerPiece(qMax<quint64>(1, pieceBytes / m_unitBytes)), m_ignoreAll(ignoreAll ? ignoreAll : &m_ignoreScratch)
{
    m_piece = QByteArray(int(m_unitsPerPiece * m_unitBytes), '\0');
    for (quint64 i = 0; i < m_unitsPerPiece; ++i)
        std::memcpy(m_piece.data() + i * m_unitBytes, unitPattern, m_unitBytes);
}

bool FreeRunWipe::Free(quint64 unit)
{
    return FreeRun(unit, 1);
}

bool FreeRunWipe::FreeRun(quint64 first, quint64 count)
{
    while (count) {
        if (m_runCount && m_runStart + m_runCount == first && m_runCount < m_unitsPerPiece) {
            const quint64 take = qMin(count, m_unitsPerPiece - m_runCount);
            m_runCount += take;
            first += take;
            count -= take;
        } else {
            if (!Flush())
                return false;
            m_runStart = first;
            m_runCount = qMin(count, m_unitsPerPiece);
            first += m_runCount;
            count -= m_runCount;
        }
        if (m_runCount == m_unitsPerPiece && !Flush())
            return false;
    }
    return true;
}

bool FreeRunWipe::Flush()
{
    if (m_runCount == 0)
        return true;
    const quint64 count = m_runCount;
    m_runCount = 0;
    if (!WriteAskingTheJob(m_job, m_volume, m_handle, m_runStart * m_unitBytes, quint32(count * m_unitBytes),
                           m_piece.constData(), m_ignoreAll))
        return false;
    m_written += count;
    return true;
}

bool FreeRunWipe::Progress(quint64 done, bool force)
{
    if (!m_job)
        return true;
    if (!force && m_toldAny && done - m_told < m_step)
        return true;
    m_toldAny = true;
    m_told = done;
    return m_job->Advance(done);
}
