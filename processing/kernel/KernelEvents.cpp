// The storage kernel's job events as the processing kernel takes them:
// progress, questions, volume locks, image pieces, resizes; and the step that
// runs when every task has ended.

#include "kernel/Kernel.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "GenericError.h"
#include "Message.h"
#include "NodeDevice.h"
#include "images/DiskImageTasks.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"
#include "Kernel/CProcess.h"
#include "Kernel/CVolume.h"
#include "Kernel/Thread_CheckImage.h"
#include "Kernel/cStorage.h"

#include <QDesktopServices>
#include <QFile>
#include <QPushButton>
#include <QUrl>

namespace Core {

namespace {

QString storageName(cStorage* object)
{
    return object ? object->GetDisplayName() : QString();
}

struct Question {
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    quint32 logType = 4;
};

bool isErrorCode(int code)
{
    switch (code) {
    case 0: case 1: case 9: case 10: case 11: case 12: case 16: case 17: case 19:
        return true;
    default:
        return false;
    }
}

}

// ---- Progress ----

void Kernel::onKernelProgress(const ProgressEvent& e)
{
    QMutexLocker lock(&m_mutex);
    ProcessTag* tag = m_runningTags.value(e.process);
    if (e.state == Running) {
        int percent = 0;
        if (e.total != 0)
            percent = int(double(e.position) * 100.0 / double(e.total) + 0.5);
        if (percent == 0)
            percent = 1;
        if (!tag)
            return;
        if (percent <= 100)
            tag->setProgress(percent);
        tag->setRemaining(e.remainingSeconds);
        emit executionProgress(tag);
        bool failed = false;
        if (ProcessingOptions::featureEnabled(53) && tag->performanceFilter.inUse &&
            !tag->performanceFilter.check(e.position, e.elapsedMs, e.unit)) {
            tag->setEntryText(QStringLiteral("errors"),
                              tr("Low disk accessing rate (%1)").arg(tag->performanceFilter.rateText()));
            failed = true;
        }
        if (ProcessingOptions::featureEnabled(52) && tag->smartFilter.enabled &&
            !tag->smartFilter.check(tag->progress(),
                                    dynamic_cast<const ISmartAttributeSource*>(diskOf(tag->target())))) {
            tag->setEntryText(QStringLiteral("errors"), tag->smartFilter.message);
            failed = true;
        }
        if (!failed)
            return;
        tag->setResult(0x04);
        countError(tag, 0);
        tag->log(tag->entryText(QStringLiteral("errors")), IProcessResult::resultSeverity(0x04));
        applyErrorLimit(tag);
        return;
    }
    if (!tag) {
        if (e.state != WorkFinished)
            ApplicationLog::log(tr("Unregistered process"), 4, 0x8000);
        return;
    }
    if (e.state == Starting)
        processStarted(tag, e);
    else if (e.state == Ended)
        processEnded(tag, e);
}

void Kernel::countError(ProcessTag* tag, int code)
{
    tag->sameErrorCode = tag->errorCount == 0 ? true : (tag->sameErrorCode && code == tag->lastErrorCode);
    tag->lastErrorCode = code;
    ++tag->errorCount;
    tag->sameErrorCode2 = tag->limitErrorCount == 0 ? true : (tag->sameErrorCode2 && code == tag->lastErrorCode2);
    tag->lastErrorCode2 = code;
    ++tag->limitErrorCount;
}

void Kernel::applyErrorLimit(ProcessTag* tag)
{
    ProcessingOptions* task = tag->owner();
    if (!task || tag->limitErrorCount < task->errorFilter.errorLimit)
        return;
    // An abort for errors ends as an error (terminated), never as the user's cancel.
    if (task->errorFilter.abortMode == ErrorFilter::AbortTask) {
        stopOptions(task, true);
    } else if (task->errorFilter.abortMode == ErrorFilter::TerminateRecord) {
        tag->setResult(0x08);
        if (tag->job())
            stopProcess(tag->job(), true);
    }
}

// ---- Questions ----

void Kernel::onKernelAction(ActionEvent& e)
{
    int answer = e.answer ? *e.answer : 0;
    const QString name = e.text.toHtmlEscaped();
    const int error = e.error;
    Question q;
    switch (e.code) {
    case SectorReadError:
    case SectorWriteError: {
        const QString pattern = e.code == 0 ? tr("Error %3 reading sector '%1' on <b>%2</b><br>%4")
                                            : tr("Error %3 writing sector '%1' on <b>%2</b><br>%4");
        const QString number = e.code == 1 && error == 0 ? QString() : QString::number(error);
        q.text = pattern.arg(e.position).arg(name, number,
                                             error ? GenericError::systemErrorString(quint32(error)).toHtmlEscaped()
                                                   : QString());
        q.icon = e.code == 0 ? QMessageBox::Warning : QMessageBox::Critical;
        break;
    }
    case CreateFolderError: case CreateFileError: case ReadFileError: case WriteFileError: case CloseFileError:
    case SetFilePropertiesError: case UpdateDeviceError: case LockVolumeError: case DismountVolumeError:
    case UnlockVolumeError: {
        static const QHash<int, const char*> patterns = {
            {2, QT_TR_NOOP("Unable to create folder <b>%1</b><br>%2")},
            {4, QT_TR_NOOP("Unable to create file <b>%1</b><br>%2")},
            {5, QT_TR_NOOP("Unable to read file <b>%1</b><br>%2")},
            {6, QT_TR_NOOP("Unable to write file <b>%1</b><br>%2")},
            {7, QT_TR_NOOP("Unable to close file <b>%1</b><br>%2")},
            {8, QT_TR_NOOP("Unable to set file properties for <b>%1</b><br>%2")},
            {9, QT_TR_NOOP("Unable to Update Device <b>%1</b><br>%2")},
            {10, QT_TR_NOOP("Unable to lock volume <b>%1</b><br>%2")},
            {11, QT_TR_NOOP("Unable to Dismount Volume <b>%1</b><br>%2")},
            {12, QT_TR_NOOP("Unable to unlock Volume <b>%1</b><br>%2")},
        };
        q.text = tr(patterns.value(e.code))
                     .arg(name, error ? GenericError::systemErrorText(quint32(error)).toHtmlEscaped() : QString());
        const bool critical = e.code == 2 || (e.code >= 4 && e.code <= 7) || e.code == 10;
        q.icon = critical ? QMessageBox::Critical : QMessageBox::Warning;
        if (e.code == LockVolumeError && (e.allowed & ForceDismount)) {
            q.text += QStringLiteral(
                "<p>Lock volume error usually happens when you try to erase data on disk that contains the current OS "
                "installed or user has files being used at the moment.</p><p>Close all applications and files and "
                "click <b>Retry</b>.</p><p>Click <b>Force Dismount</b> button to forcefully lock and dismount current "
                "disk (all unsaved data will be lost in this case).</p>");
            if (!Framework::Application::isBootEnvironment())
                q.text += tr("<p>Select <b>Create Kessa</b> to create bootable media, then restart the computer "
                             "from it.</p>");
            q.text += QStringLiteral("<p><br/></p><p>Click <b>Abort</b> to cancel erase process on this volume.</p>");
        }
        break;
    }
    case FileExists:
        q.text = tr("The file <b>%1</b> already exists.<br>Overwrite existing file?").arg(name);
        q.icon = QMessageBox::Question;
        q.logType = 2;
        break;
    case CompressionError:
        q.text = tr("Compression conflict on <b>%1</b>").arg(name);
        q.logType = 2;
        break;
    case CoreError:
        q.text = tr("Unknown Core Error");
        break;
    case EncryptedFileTarget:
        q.text = tr("Unable to recover encrypted file - destination folder does not support File Encryption. All "
                    "encrypted file may be stored there as temporary *EFS files and can be decrypted later. See "
                    "<b>Decrypt Files</b> for details. Proceed?");
        q.icon = QMessageBox::Question;
        q.logType = 8;
        break;
    case WipeError:
    case EraseVerificationError:
        q.text = tr("Disk verification error at sector <b>%1</b> on disk <b>%2</b>.<br/>").arg(e.position).arg(name);
        break;
    case TemplateLeftOut:
        // A notice of the job's own words: what a search left out or passed over.
        q.text = name;
        q.logType = 2;
        break;
    case SecureEraseStepError:
    case SecureEraseError:
        q.text = tr("Secure Erase operation error during <b>%1</b> step on disk <b>%2</b>.<br/>")
                     .arg(error)
                     .arg(name);
        break;
    default:
        break;
    }

    ProcessTag* tag = m_runningTags.value(e.process);
    ProcessingOptions* task = tag ? tag->owner() : nullptr;
    if (task) {
        if (isErrorCode(e.code)) {
            tag->setResult(0x04);
            countError(tag, error);
            const ErrorFilter& filter = task->errorFilter;
            QString errors;
            bool ignore = false;
            switch (e.code) {
            case 0:
            case 1: {
                const bool reading = e.code == 0;
                if (tag->limitErrorCount == 1) {
                    errors = tag->lastErrorCode2 != 0
                                 ? (reading ? tr("Error %2 reading disk sector %1") : tr("Error %2 writing disk sector %1"))
                                       .arg(e.position)
                                       .arg(tag->lastErrorCode2)
                                 : (reading ? tr("Error reading disk sector %1") : tr("Error writing disk sector %1"))
                                       .arg(e.position);
                } else if (tag->lastErrorCode2 != 0 && tag->sameErrorCode2) {
                    errors = (reading ? tr("Detected %1 errors (code: %2) reading disk sectors")
                                      : tr("Detected %1 errors (code: %2) writing disk sectors"))
                                 .arg(tag->limitErrorCount)
                                 .arg(tag->lastErrorCode2);
                } else {
                    errors = (reading ? tr("Detected %1 errors reading disk sectors")
                                      : tr("Detected %1 errors writing disk sectors"))
                                 .arg(tag->limitErrorCount);
                }
                ignore = reading ? filter.ignoreRead : filter.ignoreWrite;
                break;
            }
            case 9: errors = tr("Update error"); ignore = filter.ignoreRead; break;
            case 10: errors = tr("Unable to lock volume %1").arg(e.text); ignore = filter.ignoreLock; break;
            case 11: errors = tr("Unable to dismount volume %1").arg(e.text); ignore = filter.ignoreLock; break;
            case 12: errors = tr("Unable to unlock volume %1").arg(e.text); ignore = filter.ignoreLock; break;
            case 16: errors = tr("Wipe error"); ignore = filter.ignoreWrite; break;
            case 17: errors = tr("Kill verification error"); ignore = filter.ignoreWrite; break;
            default: errors = tr("Secure erase error"); ignore = filter.ignoreWrite; break;
            }
            tag->setEntryText(QStringLiteral("errors"), errors);
            if (ignore && !answer)
                answer = Ignore;
            tag->log(q.text, 4);
            applyErrorLimit(tag);
        } else {
            tag->log(q.text, q.logType);
        }
    } else {
        ApplicationLog::log(QStringLiteral("Unidentified process: %1").arg(q.text), q.logType, 0x210);
        if (!answer) {
            if (e.allowed & Abort)
                answer = Abort;
            if (e.allowed & IgnoreAll)
                answer = IgnoreAll;
            if (e.allowed & NoToAll)
                answer = NoToAll;
        }
    }
    if (e.allowed && !answer) {
        answer = askQuestion(e, q.text, q.icon);
        // The box ran an event loop: the job, its record or the disk may have gone.
        ProcessTag* again = m_runningTags.value(e.process);
        if (again && again->owner() && e.code == LockVolumeError && answer == ForceDismount) {
            again->clearResult(0x04);
            again->setResult(0x02);
        }
    }
    if (e.answer)
        *e.answer = answer;
}

int Kernel::askQuestion(ActionEvent& e, const QString& text, int icon)
{
    auto* app = Framework::Application::instance();
    Message box(app ? app->applicationTitle() : QString(), text, QMessageBox::Icon(icon), QMessageBox::NoButton,
                QMessageBox::NoButton);
    QHash<QAbstractButton*, int> bits;
    const struct {
        int bit;
        QMessageBox::StandardButton standard;
        const char* text;
    } buttons[] = {
        {Abort, QMessageBox::Abort, nullptr},       {Retry, QMessageBox::Retry, nullptr},
        {Ignore, QMessageBox::Ignore, nullptr},     {IgnoreAll, QMessageBox::NoButton, QT_TR_NOOP("Ignore All")},
        {Yes, QMessageBox::Yes, nullptr},           {YesToAll, QMessageBox::YesToAll, nullptr},
        {No, QMessageBox::No, nullptr},             {NoToAll, QMessageBox::NoToAll, nullptr},
        {Overwrite, QMessageBox::NoButton, QT_TR_NOOP("Overwrite")},
        {OverwriteAll, QMessageBox::NoButton, QT_TR_NOOP("Overwrite All")},
        {ForceDismount, QMessageBox::NoButton, QT_TR_NOOP("Force Dismount")},
    };
    QAbstractButton* creator = nullptr;
    for (const auto& b : buttons) {
        if (!(e.allowed & b.bit))
            continue;
        QAbstractButton* button = b.text ? box.addButton(tr(b.text), QMessageBox::AcceptRole)
                                         : static_cast<QAbstractButton*>(box.addButton(b.standard));
        bits.insert(button, b.bit);
        if (b.bit == ForceDismount && !Framework::Application::isBootEnvironment())
            creator = box.addButton(tr("Create Kessa"), QMessageBox::NoRole);
    }
    Message::present(box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked == creator) {
        const QString path = Framework::Application::applicationFolder() + QStringLiteral("/KessaCreator.exe");
        if (QFile::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return Abort;
    }
    return bits.value(clicked, 0);
}

// ---- Other job events ----

void Kernel::onKernelLockVolume(const VolumeLockingEvent& e)
{
    const QString what = e.state == 0 ? tr("Locking") : e.state == 1 ? tr("Dismount") : tr("Unlocking");
    const QString text = tr("%1 volume %2").arg(what, storageName(e.volume));
    if (ProcessTag* tag = m_runningTags.value(e.process))
        tag->log(text, 0);
    else
        ApplicationLog::log(text, 1, 0x210);
}

void Kernel::onKernelResizeVolume(const ResizeVolumeEvent& e)
{
    QMutexLocker lock(&m_mutex);
    ProcessTag* tag = m_runningTags.value(e.process);
    if (!tag || !tag->owner())
        return;
    tag->owner()->log(tr("Resizing %1 %2").arg(e.phase == 1 ? tr("partition") : tr("volume"), storageName(e.object)),
                      1);
}

void Kernel::onKernelCreateImage(const CreateImageEvent& e)
{
    QMutexLocker lock(&m_mutex);
    ProcessTag* tag = m_runningTags.value(e.process);
    auto* task = tag ? dynamic_cast<DiskImages::OptionsCreate*>(tag->owner()) : nullptr;
    if (!task)
        return;
    auto* disk = dynamic_cast<NodeDevice*>(m_tagDisk.value(tag).node());
    DiskImages::Descriptor& descriptor = task->descriptorFor(disk);
    if (e.kind == 0 && descriptor.files().size() < e.fileNumber) {
        tag->log(tr("Disk image raw file chunk created: %1").arg(e.path), 0);
        descriptor.addFile(e.path);
    }
    if (e.kind == 2)
        descriptor.setChecksum(quint32(e.checksum));
}

void Kernel::onKernelVerifyImage(const CheckImageEvent& e)
{
    QMutexLocker lock(&m_mutex);
    ProcessTag* tag = m_runningTags.value(e.process);
    // The job's end reads as success unless its one report says otherwise.
    if (!tag || e.result == Thread_CheckImage::ResultConsistent || e.result == Thread_CheckImage::ResultStopped)
        return;
    const auto* task = dynamic_cast<const DiskImages::OptionsVerify*>(tag->owner());
    quint8 result = 0x10;
    QString text;
    switch (e.result) {
    case Thread_CheckImage::ResultNotRecognised:
        text = tr("The image format is not recognised");
        break;
    case Thread_CheckImage::ResultInconsistent:
        text = tr("The image is inconsistent");
        break;
    case Thread_CheckImage::ResultReadFailed:
        result = 0x04;
        text = tr("The image files could not be read");
        break;
    case Thread_CheckImage::ResultChecksumMismatch:
        // Every sector was read; with nothing recorded there is nothing to
        // compare with.
        if (task && !task->descriptor.hasChecksum) {
            result = 0x02;
            text = tr("No checksum is known for the image: its contents were read but not compared");
        } else {
            text = tr("The image checksum does not match");
        }
        break;
    default:
        text = tr("The image check ended with code %1").arg(e.result);
        break;
    }
    tag->setResult(result);
    tag->setEntryText(QStringLiteral("errors"), text);
    tag->log(text, IProcessResult::resultSeverity(result));
    // The record's end carries the reason to its line and its task.
    m_endMessages.insert(tag, text);
}

// ---- End of all tasks ----

void Kernel::endOfTasks()
{
    if (IProcessResult* action = m_host->commandLineAction())
        m_host->completeCommandLineAction(m_finalActionArmed ? action->result() : quint8(0x40));
    const int action = m_host->finalAction();
    if (action != 0 && m_finalActionArmed) {
        const QString word = action == 2 ? tr("hibernate") : action == 3 ? tr("shutdown") : tr("restart");
        const QString text = tr("System will %1 in %2 seconds").arg(word, QStringLiteral("%1"));
        auto* app = Framework::Application::instance();
        const int answer = Message::showMessage(app ? app->applicationTitle() : QString(), text,
                                                QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                                                QMessageBox::Ok, 60);
        if (answer != QMessageBox::Ok) {
            const QString cancelWord = action == 2 ? tr("hibernation") : action == 3 ? tr("shutdown") : tr("restart");
            ApplicationLog::log(tr("System %1 canceled by user").arg(cancelWord), 2, 0x240);
            m_host->setFinalAction(0);
        }
    }
    if (m_finalActionArmed) {
        const int chosen = m_host->finalAction();
        if (chosen != 0 && chosen != 2)
            m_host->quit();
        else if (chosen == 2 && m_host->executePowerAction(2))
            m_host->setFinalAction(0);
    }
    m_finalActionArmed = false;
}

}
