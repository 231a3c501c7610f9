#include "CommandLineAction.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "GenericError.h"
#include "Message.h"
#include "SettingsXml.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <cstdio>

namespace {

QString actionText(const char* text)
{
    return QCoreApplication::translate("ActionState", text);
}

using Args = Framework::CLI::Arguments;

}

namespace Framework {
namespace CLI {

ProcessingAction::ProcessingAction(ActionContext& context, QObject* parent)
    : QObject(parent), m_context(context),
      m_title(actionText("Execute %1 with command line arguments").arg(ApplicationIdentity::shortName))
{
}

void ProcessingAction::complete(quint8 result, const QString& message)
{
    if (m_result != 0)
        return;
    m_result = result;
    m_message = message;
    QString text = QStringLiteral("%1 %2").arg(m_title, IProcessResult::resultPhrase(result));
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    ApplicationLog::log(text, IProcessResult::resultSeverity(result), 0x210);
    // Recorded even while a kernel job runs: the application runs it at exit,
    // and a later completion by the kernel is ignored.
    pickFinalAction(result);
}

void ProcessingAction::completeTasks(quint8 result)
{
    // Without a command-line action there is nothing to report; the final
    // action the user chose for the end of the tasks still applies.
    const Args* args = Args::instance();
    if (args && args->hasAction()) {
        complete(result, QString());
        return;
    }
    if (m_result == 0)
        pickFinalAction(result);
}

void ProcessingAction::pickFinalAction(quint8 result)
{
    int finalAction = 0;
    if (!(result & 0x40)) {
        if (Args::hasOption(QStringLiteral("shutdown")))
            finalAction = 3;
        else if (SettingsXml* settings = SettingsXml::instance())
            finalAction = settings->rootChild(QStringLiteral("general"))
                              .child(QStringLiteral("triggers"))
                              .readUInt16({QStringLiteral("final-action"), 0});
    }
    if (Application* app = Application::instance())
        app->setFinalAction(finalAction);
}

quint8 ProcessingAction::runCommon()
{
    Message::closeSplashScreen();
    Args* args = Args::instance();
    const bool hasError = args && !args->errorText().isEmpty();
    if (hasError || Args::hasOption(QStringLiteral("help"))) {
        if (args)
            args->showHelp();
        complete(hasError ? 0x10 : 0x01, QString());
        m_context.quitApplication();
        return result();
    }
    if (Args::hasOption(QStringLiteral("test"))) {
        const QString fileName = Args::stringOption(QStringLiteral("test"));
        QString failure;
        const bool written = m_context.saveHardwareInfo(fileName, &failure);
        if (!written) {
            if (failure.isEmpty())
                failure = actionText("Cannot write the file '%1'").arg(fileName);
            // Nobody watches the window of this run: the terminal or script
            // that started it learns why, and the exit code says it failed.
            std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
            std::fflush(stderr);
            if (Application* app = Application::instance())
                app->addResult(0x10);
        }
        complete(written ? 0x01 : 0x10, failure);
        m_context.quitApplication();
        return result();
    }
    return result();
}

}
}

namespace CLI {

ProcessingAction::ProcessingAction(Framework::CLI::ActionContext& context, QObject* parent)
    : Framework::CLI::ProcessingAction(context, parent)
{
}

quint8 ProcessingAction::run()
{
    const quint8 common = runCommon();
    if (common != 0)
        return common;
    try {
        return runEditor();
    } catch (const GenericError& error) {
        return handleError(error);
    }
}

quint8 ProcessingAction::runEditor()
{
    const Args* args = Args::instance();
    if (!args || !args->hasAction())
        return 0x80;
    // No road to this point may leave the editor able to write.
    enterViewerMode();
    NodeCore* node = nullptr;
    if (Args::hasOption(QStringLiteral("file"))) {
        bool waiting = false;
        node = fileNode(&waiting);
        if (waiting)
            return 0;
    } else {
        node = deviceNode();
        if (Args::hasOption(QStringLiteral("volumeoffset"))) {
            const qint64 sector = Args::intOption(QStringLiteral("volumeoffset"), -1);
            node = context().partitionNode(node, sector);
        }
    }
    if (!node)
        throw GenericError(actionText("No context object found!"), 3);
    const qulonglong offset = Args::ullOption(QStringLiteral("offset"), 0);
    const int templateId = Args::intOption(QStringLiteral("template"), CLI::TemplateAuto);
    if (templateId < CLI::TemplateNone || templateId > CLI::TemplateAuto)
        throw GenericError(actionText("Wrong template ID: %1").arg(templateId), 3);
    const qulonglong templateOffset = Args::ullOption(QStringLiteral("templateoffset"), offset);
    context().openInHexEditor(node, offset, true, templateId, templateOffset);
    complete(0x01, QString());
    return result();
}

NodeCore* ProcessingAction::fileNode(bool* waiting)
{
    const QString path = Args::stringOption(QStringLiteral("file"));
    NodeCore* drive = context().findDriveByPath(path);
    if (!drive) {
        // No listed volume holds it (its disk cannot be read): the file alone.
        if (NodeCore* file = context().openPlainFile(path))
            return file;
        throw GenericError(actionText("No drive found!"), 3);
    }
    if (!context().isPopulated(drive)) {
        // One population per run: a drive that is still unread after it
        // would make the action wait forever.
        QObject* population = m_populations == 0 ? context().triggerPopulate(drive) : nullptr;
        if (!population)
            throw GenericError(actionText("The drive of '%1' could not be read.").arg(path), 3);
        ++m_populations;
        m_awaitingPopulation = true;
        connect(population, SIGNAL(finished()), this, SLOT(onPopulated()), Qt::QueuedConnection);
        // A small volume can be read before the connection above is made.
        if (auto* thread = qobject_cast<QThread*>(population); thread && thread->isFinished())
            QMetaObject::invokeMethod(this, "onPopulated", Qt::QueuedConnection);
        *waiting = true;
        return nullptr;
    }
    return context().findEntryNode(path);
}

NodeCore* ProcessingAction::deviceNode()
{
    const bool diskGiven = Args::hasOption(QStringLiteral("disk"));
    if (Args::hasOption(QStringLiteral("mountdi")) && !diskGiven) {
        // The mounted image is the disk to open.
        const QString image = Args::stringOption(QStringLiteral("mountdi"));
        NodeCore* node = context().findImage(image);
        if (!node)
            throw GenericError(actionText("The disk image '%1' is not mounted.").arg(image), 3);
        return node;
    }
    NodeCore* node = nullptr;
    const int disk = Args::intOption(QStringLiteral("disk"), -1);
    if (disk < 0) {
        node = context().findDevice(Args::stringOption(QStringLiteral("disk")));
    } else {
        const int prefix = Args::intOption(QStringLiteral("diskprefix"), 255);
        QHash<int, int> countByClass;
        for (const Framework::CLI::ActionContext::Device& device : context().devices()) {
            const int index = countByClass[device.mediumClass]++;
            if (index == disk && (prefix == 255 || prefix == device.mediumClass)) {
                node = device.node;
                break;
            }
        }
    }
    if (!node)
        throw GenericError(actionText("No context device found!"), 3);
    return node;
}

quint8 ProcessingAction::handleError(const GenericError& error)
{
    Message::closeSplashScreen();
    quint8 outcome = 0x10;
    bool ignored = false;
    if (error.type() != 5) {
        const Args* args = Args::instance();
        const QString raw = args ? args->rawText() : QString();
        const QMessageBox::StandardButton answer = Message::showMessage(
            actionText("Command line processing error"),
            actionText("<p>%1<p>Command line:<br>'%2'").arg(error.text().toHtmlEscaped(), raw.toHtmlEscaped()),
            QMessageBox::Critical, QMessageBox::Abort | QMessageBox::Ignore | QMessageBox::Help, QMessageBox::Abort);
        if (answer == QMessageBox::Help) {
            if (Args* shown = Args::instance())
                shown->showHelp();
        }
        ignored = answer == QMessageBox::Ignore;
    }
    if (ignored) {
        outcome = 0x80;
    } else {
        switch (error.type()) {
        case 1: outcome = 0x04; break;
        case 2: outcome = 0x02; break;
        case 4: outcome = 0x40; break;
        case 5: outcome = 0x80; break;
        default: outcome = 0x10; break;
        }
    }
    if (result() != outcome || message() != error.text())
        complete(outcome, error.text());
    if (outcome != 0x80)
        context().quitApplication();
    return result();
}

void ProcessingAction::onPopulated()
{
    if (!m_awaitingPopulation)
        return;
    m_awaitingPopulation = false;
    run();
}

}
