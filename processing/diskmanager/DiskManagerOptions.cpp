#include "DiskManagerOptions.h"

#include "GenericError.h"
#include "Kernel/CDevice.h"
#include "Kernel/CPartMan.h"
#include "Kernel/KernelTexts.h"
#include "Message.h"
#include "Paths.h"
#include "SettingsXml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>

namespace DiskManager {

namespace {

Options::Rollback::FileChooser& fileChooser()
{
    static Options::Rollback::FileChooser chooser;
    return chooser;
}

QString chooseFile(const QString& caption, const QString& proposed, const QString& filter)
{
    if (fileChooser())
        return fileChooser()(caption, proposed, filter);
    // The overwrite question is ours: it says what happens to the old file.
    return QFileDialog::getSaveFileName(nullptr, caption, proposed, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

SettingsXmlElement diskManagementElement()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    SettingsXmlElement processing = settings->root().child(QStringLiteral("processing"));
    if (processing.isNull())
        processing = settings->root().appendChild(QStringLiteral("processing"));
    SettingsXmlElement element = processing.child(QStringLiteral("disk-management"));
    if (element.isNull())
        element = processing.appendChild(QStringLiteral("disk-management"));
    return element;
}

QString kernelStatusText(KernelError status, int detail, CPartMan* writer)
{
    QString text = GetKernelErrorText(status, detail);
    const QString why = writer ? writer->GetLastMessage() : QString();
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why;
    return text;
}

CDevice* kernelDeviceOf(NodeCore* node)
{
    auto* storage = dynamic_cast<IKernelStorage*>(node);
    return storage ? storage->device() : nullptr;
}

QString deviceTitle(NodeCore* device)
{
    return device ? device->title() : Options::Rollback::tr("Unassigned");
}

} // namespace

Options::Options(NodeDevice* device, ActionState* owner, const quint64& mask)
    : ProcessingOptions(device, owner, mask)
{
}

Options::~Options()
{
    m_rollbacks.clear();
}

QString Options::processTitle() const
{
    if (mask == 0x20010000)
        return tr("Compare and Modify Primary and Secondary Boot Records.");
    if (mask == 0x80010000)
        return tr("View and edit Master Boot Record fields.");
    return ProcessingOptions::processTitle();
}

ProcessTag* Options::createTag(NodeCore* target)
{
    if ((mask & ProcessingMask::Operations) == RollbackMask)
        return kernelDeviceOf(target) ? new RollbackTag(this, target) : nullptr;
    if (mask & 0x1000000)
        return new ProcessTag(this, 13, target);
    if (mask & 0x8000000)
        return new ProcessTag(this, 6, target);
    return nullptr;
}

Options::Rollback* Options::rollback(NodeCore* device)
{
    if (!device) {
        static Rollback empty(nullptr, nullptr);
        return &empty;
    }
    auto found = m_rollbacks.find(device->key());
    if (found != m_rollbacks.end()) {
        // A reload may have put a new node in the old one's place.
        found->second->m_device = device;
        return found->second.get();
    }
    std::unique_ptr<Rollback> job(new Rollback(this, device));
    job->backupPath = Rollback::defaultBackupFile(job->deviceKey);
    job->logBackupFile();
    job->loadBackup();
    Rollback* made = job.get();
    m_rollbacks[device->key()] = std::move(job);
    return made;
}

NodeCore* Options::rollbackDevice(const QString& deviceKey) const
{
    const auto found = m_rollbacks.find(deviceKey);
    return found == m_rollbacks.end() ? nullptr : found->second->m_device.get();
}

Options::Rollback::Rollback(Options* owner, NodeCore* device)
    : ActionState(tr("Rollback partition/disk backup"), owner), m_device(device)
{
    if (device)
        deviceKey = device->key();
}

QIcon Options::Rollback::actionIcon() const
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/part/rollback"));
    icon.addFile(QStringLiteral(":/part/32/rollback"));
    icon.addFile(QStringLiteral(":/part/48/rollback"));
    return icon;
}

void Options::Rollback::reset()
{
    ActionState::reset();
    use = true;
    comment.clear();
    version.clear();
    clientData.clear();
    restorePoint = -1;
}

NodeCore* Options::Rollback::device() const
{
    // The shared empty job has no owner and so no device.
    if (!dynamic_cast<Options*>(m_owner) || deviceKey.isEmpty())
        return nullptr;
    return m_device.get();
}

CDevice* Options::Rollback::kernelDevice() const
{
    NodeCore* node = device();
    return kernelDeviceOf(node);
}

SettingsXmlElement Options::Rollback::settingsNode() const
{
    const SettingsXmlElement parent = diskManagementElement();
    if (parent.isNull())
        return parent;
    NodeCore* node = device();
    const QString id = node ? node->key() : QStringLiteral("default");
    return parent.childByAttribute(QStringLiteral("backup"), QStringLiteral("id"), id, true);
}

QString Options::Rollback::fileNameFromKey(const QString& key)
{
    QString name;
    for (QChar c : key) {
        const bool unfit = c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('\\')
                           || c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?')
                           || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>')
                           || c == QLatin1Char('|');
        name += unfit ? QLatin1Char('_') : c;
    }
    name = name.trimmed();
    // Dots alone would name the folder or its parent.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("disk");
    return name;
}

QString Options::Rollback::defaultBackupFile(const QString& deviceKey)
{
    const SettingsXmlElement element = diskManagementElement();
    const XmlAttribute<QString> key{QStringLiteral("path"), QStringLiteral("%USER%/backups/")};
    QString folder = element.isNull() ? expandPathMacros(key.defaultValue) : element.readPath(key);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QStringLiteral("%1%2.%3").arg(folder, fileNameFromKey(deviceKey), QStringLiteral("bkp"));
}

void Options::Rollback::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void Options::Rollback::logBackupFile()
{
    log(tr("Partition Backup file '%1' has been set for Physical Device %2").arg(backupPath, deviceTitle(device())),
        0);
}

void Options::Rollback::setBackupFile(const QString& path)
{
    backupPath = path;
    logBackupFile();
    loadBackup();
}

void Options::Rollback::loadBackup()
{
    if (backupPath.isEmpty() || !QFileInfo(backupPath).isFile()) {
        complete(0x82, tr("Partition Backup Info file '%1' is not exist!").arg(backupPath));
        return;
    }
    const bool keepUse = use;
    reset();
    use = keepUse;
    CDevice* disk = kernelDevice();
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    if (!writer) {
        setError(GenericError(tr("Command is not supported for this type of device"), 0));
        return;
    }
    int detail = 0;
    const KernelError status = writer->LoadBackup(backupPath, &comment, &version, &clientData, &detail);
    if (status != KernelErrorValid) {
        setError(GenericError(tr("Unable to load Partition Backup Info from file %1; %2")
                                  .arg(backupPath, kernelStatusText(status, detail, writer)),
                              0));
        return;
    }
    complete(0x81, tr("Partition Backup Info file %1 has been loaded").arg(backupPath));
}

void Options::Rollback::saveBackup()
{
    NodeCore* node = device();
    if (!node)
        return;
    if (!use) {
        complete(0x80, QString());
        return;
    }
    SettingsXmlElement settings = diskManagementElement();
    const bool keepUse = use;
    reset();
    use = keepUse;
    try {
        if (backupPath.isEmpty()) {
            const int answer = Message::ask(
                tr("Device Partition Backup File"),
                tr("Partition Backup is not set for this device. Partition backup is used to save partition changes "
                   "made to particular device. Assign partition backup location?"),
                XmlAttribute<bool>{QStringLiteral("set"), true}, QStringLiteral("disk-management"),
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                throw GenericError(tr("Saving disk backup canceled by user"), 4);
            QString proposed = defaultBackupFile(deviceKey);
            for (;;) {
                const QString chosen = chooseFile(tr("Assign Device Partition Backup File"), proposed,
                                                  tr("Physical Disk Partition Backup File (*.bkp)"));
                if (chosen.isEmpty())
                    return;
                if (QFileInfo::exists(chosen)) {
                    // Saving replaces the file only once the new one is complete,
                    // and refuses another disk's file: nothing is deleted here.
                    const int overwrite = Message::showMessage(
                        tr("Device Partition Backup File"),
                        tr("Partition Backup File %1 already exists. Overwrite existing file?").arg(chosen),
                        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        QMessageBox::Yes);
                    if (overwrite == QMessageBox::Cancel)
                        return;
                    if (overwrite == QMessageBox::No) {
                        proposed = chosen;
                        continue;
                    }
                }
                backupPath = normalizePath(chosen);
                break;
            }
        }
        CDevice* disk = kernelDevice();
        CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
        if (!writer)
            throw GenericError(tr("Command is not supported for this type of device"), 0);
        QDir().mkpath(QFileInfo(backupPath).absolutePath());
        int detail = 0;
        const KernelError status =
            writer->SaveBackup(backupPath, QCoreApplication::applicationName(), QByteArray(), &detail);
        if (status != KernelErrorValid) {
            QString why = GenericError::systemErrorText(quint32(detail));
            if (why.isEmpty())
                why = kernelStatusText(status, detail, writer);
            throw GenericError(tr("Unable to save Partition Backup Info file: %1.").arg(why), 0);
        }
        settingsNode().writeAttribute(QStringLiteral("path"), backupPath);
        if (!settings.isNull())
            settings.save();
        complete(0x01, tr("Partition changes on disk %1 has been stored to %2")
                           .arg(node->title(), QFileInfo(backupPath).fileName()));
    } catch (const GenericError& error) {
        error.reportUnder(nullptr, false, true);
    }
}

bool Options::Rollback::storeAfterRollback(QString* why)
{
    CDevice* disk = kernelDevice();
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    int detail = 0;
    KernelError status = KernelErrorInvalidParameter;
    if (writer && !backupPath.isEmpty())
        status = writer->SaveBackup(backupPath, QCoreApplication::applicationName(), QByteArray(), &detail);
    if (status == KernelErrorValid) {
        log(tr("Device backup successfully updated"), 0);
        return true;
    }
    const QString text = backupPath.isEmpty() ? tr("no backup file is set") : kernelStatusText(status, detail, writer);
    log(tr("Device backup updated with errors - %1").arg(text), 4);
    if (why)
        *why = text;
    return false;
}

void Options::Rollback::rollbackTo(int index)
{
    const bool keepUse = use;
    reset();
    use = keepUse;
    if (!dynamic_cast<Options*>(m_owner)) {
        setError(GenericError(tr("Invalid structure"), 0));
        return;
    }
    NodeCore* node = device();
    if (!node) {
        setError(GenericError(tr("Invalid structure parameter"), 0));
        return;
    }
    CDevice* disk = kernelDeviceOf(node);
    CPartMan* writer = disk ? disk->GetPartMan() : nullptr;
    if (!writer) {
        setError(GenericError(tr("Command is not supported for this type of device"), 0));
        return;
    }
    const QVector<PartManJob> points = writer->GetRestorePoints();
    if (index < 0 || index >= points.size()) {
        setError(GenericError(
            tr("Unable to roll back to Restore Point - invalid Restore Point index selected."), 0));
        return;
    }
    const PartManJob chosen = points[index];
    int detail = 0;
    const KernelError status = writer->Rollback(unsigned(index), &detail);
    if (status != KernelErrorValid) {
        setError(GenericError(
            tr("Unable to roll back to Restore Point; %1.").arg(kernelStatusText(status, detail, writer)), 0));
        return;
    }
    QString why;
    // The disk is rolled back, but a file that still lists the undone records
    // would offer them again: the run is not done until the file agrees.
    if (!storeAfterRollback(&why)) {
        setError(GenericError(tr("The disk was rolled back to Restore Point '%1', but its backup file %2 could not be "
                                 "updated: %3")
                                  .arg(GetPartManJobName(chosen.kind), backupPath, why),
                              0));
        return;
    }
    complete(0x01, tr("Rolling back to Restore Point '%1' made at %2 on Physical Device %3")
                       .arg(GetPartManJobName(chosen.kind), QLocale().toString(chosen.time, QLocale::LongFormat),
                            node->key()));
}

RollbackTag::RollbackTag(Options* owner, NodeCore* target)
    : ProcessTag(owner, ProcessRollback, target)
{
    setTitle(tr("Roll back partition changes"));
}

RollbackTag::~RollbackTag() = default;

CProcess* RollbackTag::start()
{
    auto* options = dynamic_cast<Options*>(owner());
    NodeCore* node = target();
    if (!options || !kernelDeviceOf(node))
        return nullptr;
    Options::Rollback* job = options->rollback(node);
    if (job->restorePoint < 0)
        return nullptr;
    m_outcome = std::make_shared<Thread_Rollback::Outcome>();
    m_job = static_cast<CProcess*>(
        Thread_Rollback::Start(kernelDeviceOf(node), unsigned(job->restorePoint), m_outcome));
    return m_job;
}

void RollbackTag::complete(quint8 result, const QString& message)
{
    auto* options = dynamic_cast<Options*>(owner());
    if (!m_outcome || !options || !target()) {
        ProcessTag::complete(result, message);
        return;
    }
    std::shared_ptr<Thread_Rollback::Outcome> outcome = std::move(m_outcome);
    KernelError status;
    int detail, undone;
    QString why;
    {
        QMutexLocker lock(&outcome->mutex);
        status = outcome->result;
        detail = outcome->detail;
        undone = outcome->undone;
        why = outcome->message;
    }
    Options::Rollback* job = options->rollback(target());
    QString fileWhy;
    // Whatever was undone, also by a run stopped halfway, leaves the file.
    const bool stored = undone == 0 || job->storeAfterRollback(&fileWhy);
    if (status != KernelErrorValid) {
        QString text = GetKernelErrorText(status, detail);
        if (!why.isEmpty())
            text += QStringLiteral(": ") + why;
        ProcessTag::complete(0x10, tr("Unable to roll back to Restore Point; %1.").arg(text));
        return;
    }
    if (!stored) {
        ProcessTag::complete(0x10, tr("The disk was rolled back, but its backup file %1 could not be updated: %2")
                                       .arg(job->backupPath, fileWhy));
        return;
    }
    ProcessTag::complete(result, message);
}

}
