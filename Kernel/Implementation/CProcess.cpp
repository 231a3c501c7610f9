// Placeholder bodies; the job base replaces them.
#include "CProcess.h"
#include "CRoot.h"

static CProcess::Clock g_clock;

CProcess::CProcess(CRoot* root, int processKind, cStorage* target) : m_root(root)
{
    m_progress.process = this;
    m_progress.processKind = processKind;
    m_progress.target = target;
}
CProcess::~CProcess() {}
void CProcess::SetTarget(cStorage* target) { m_progress.target = target; }
void CProcess::Stop(int reason) { QMutexLocker l(&m_mutex); m_progress.stopCode = (reason & 0xFF) + 1; }
bool CProcess::IsStopped() { QMutexLocker l(&m_mutex); return m_progress.stopCode != 0; }
int CProcess::GetStopCode() { QMutexLocker l(&m_mutex); return m_progress.stopCode; }
bool CProcess::Advance(quint64) { return !IsStopped(); }
void CProcess::AdjustTimeEstimate(quint64) {}
void CProcess::LockGroup(bool) {}
int CProcess::SendActionEvent(int, cStorage*, quint64, int, const QString&, int, bool, int) { return Abort; }
QString CProcess::RequestString(int, const QString& text) { return text; }
void CProcess::SendVolumeLockingEvent(CVolume*, int, const QString&) {}
void CProcess::SendCreateImageEvent(const CreateImageEvent&) {}
void CProcess::SendCheckImageEvent(const CheckImageEvent&) {}
void CProcess::SendScanVolumeEvent(const ScanVolumeEvent&) {}
void CProcess::SendScanDeviceEvent(cScanner*, quint64, CVolume*, int, quint64, const QString&, const QDateTime&, int) {}
void CProcess::SendResizeVolumeEvent(cStorage*, int) {}
void CProcess::SetClock(Clock clock) { g_clock = clock; }
qint64 CProcess::Now() { return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch(); }
void CProcess::run() {}
void CProcess::EmitProgress() {}
