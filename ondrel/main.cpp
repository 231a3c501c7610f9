// Ondrel's whole life: command line, application, single instance, the
// command-line error box and the help and version pages, the main window and
// the kernels, the event loop and the exit code.

#include "ApplicationIdentity.h"
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "Message.h"
#include "OndrelApplication.h"
#include "ProgramServices.h"
#include "SingleInstance.h"
#include "SolutionMainView.h"
#include "StatusBarCtrl.h"
#include "Themes.h"
#include "Unattended.h"
#include "platform/FontWarmUp.h"
#include "platform/GraphicalDisplay.h"
#include "platform/SoundOutput.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

// The exit code of a start that found no screen to show the window on.
constexpr int kNoDisplayExitCode = 3;

// Ends main() before the application object, which needs the display.
struct NoDisplay {};

// The help page or the version box was asked for and shown: a successful
// run, as scripts that ask for the version expect.
struct PageShown {};

// Without a display only the help and version pages can be given: they go to
// standard output. Anything else ends here with a line that says what to do,
// where Qt would abort.
void checkDisplay(const CLI::Arguments& arguments)
{
    const QString problem = Platform::graphicalDisplayProblem(arguments.rawArguments());
    if (problem.isEmpty())
        return;
    const bool pageOnly = arguments.errorText().isEmpty()
                          && (CLI::Arguments::boolOption(QStringLiteral("help"), false)
                              || CLI::Arguments::boolOption(QStringLiteral("version"), false));
    if (pageOnly) {
        CLI::Arguments::setWithoutDisplay(true);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    const QString text = tr("%1 needs a graphical display (%2). Start it in a desktop session, or try it "
                            "without a screen with: xvfb-run ./run ondrel")
                             .arg(ApplicationIdentity::productName, problem);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    ApplicationLog::log(text, 4, 528);
    throw NoDisplay();
}

// Answers the command-line error box; false when the program ends.
bool answerCommandLineError(CLI::Arguments& arguments)
{
    const QMessageBox::StandardButton answer = Message::showMessage(
        tr("Command line processing error"),
        QStringLiteral("<p>%1<p>Command line:<br>'%2'").arg(arguments.errorText().toHtmlEscaped(),
                                                           arguments.rawText().toHtmlEscaped()),
        QMessageBox::Critical, QMessageBox::Abort | QMessageBox::Ignore | QMessageBox::Help, QMessageBox::Abort);
    if (answer == QMessageBox::Ignore) {
        arguments.clearError();
        return true;
    }
    if (answer == QMessageBox::Help)
        arguments.showHelp();
    return false;
}

// A tune whose sample still loads when the application is deleted blocks the
// destructor for good. Let the loads end first, for at most two seconds.
void settleSounds()
{
    if (QCoreApplication::instance())
        Platform::soundOutput().finish(2000);
}

void report(const GenericError& error)
{
    try {
        error.report();
    } catch (...) {
    }
}

}

int main(int argc, char** argv)
{
    // Runs beside the command line, the log and the application object. It
    // reads the font configuration without Qt: nothing that uses Qt's thread
    // data may run on another thread before the application object exists.
    Platform::FontWarmUp fonts;
    int exitCode = 1;
    CLI::Arguments* arguments = nullptr;
    Application* application = nullptr;
    std::unique_ptr<SingleInstance> instance;
    try {
        arguments = new CLI::Arguments(argc, argv);
        // The log opens its file now, so that even an early end is recorded.
        if (ApplicationLog* log = ApplicationLog::instance())
            log->load();
        ApplicationLog::log(tr("Initializing..."), 0, 528);
        if (arguments->rawArguments().size() >= 2)
            ApplicationLog::log(tr("Command line attributes: %1").arg(arguments->rawText()), 0, 528);

        // No per-monitor query on Linux: the option alone decides, and Qt's
        // own scaling factors apply.
        const bool highDpi = !CLI::Arguments::boolOption(QStringLiteral("nohidpi"), false);
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, highDpi);
        QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling, !highDpi);

        checkDisplay(*arguments);
        application = new Application(argc, argv);
        // Read while the window is being built.
        registerIconResources();
        ImagePrefetch::start({ApplicationIdentity::leadImage});
        Framework::StatusBarCtrl::prefetchImages();
        Unattended::installMessageAnswers();
        Unattended::endOnTermination();

        instance.reset(new SingleInstance);
        const bool alreadyRunning = instance->acquire() == SingleInstance::Result::AlreadyRunning;
        application->setSingleInstanceRelease([&instance] {
            if (instance)
                instance->release();
        });
        // Every way on from here may draw text.
        fonts.wait();
        if (alreadyRunning)
            throw GenericError(tr("%1 is already running").arg(ApplicationIdentity::productName), 2);

        if (!arguments->errorText().isEmpty()) {
            if (!answerCommandLineError(*arguments))
                throw GenericError(QStringLiteral("Done!"), 5);
        } else if (CLI::Arguments::boolOption(QStringLiteral("help"), false)) {
            arguments->showHelp();
            report(GenericError(QStringLiteral("Done!"), 5));
            throw PageShown();
        } else if (CLI::Arguments::boolOption(QStringLiteral("version"), false)) {
            arguments->showVersion();
            report(GenericError(QStringLiteral("Done!"), 5));
            throw PageShown();
        }
        // Also after an ignored error: an action never runs with the editor's
        // editing and disk-management features.
        if (arguments->hasAction())
            CLI::enterViewerMode();
        if (arguments->errorText().isEmpty() && CLI::Arguments::boolOption(QStringLiteral("preserve"), false))
            arguments->save();

        {
            Solution::MainView::prepareSplashScreen();
            Solution::MainView mainView;
            // The application started the inventory; the node tree and the
            // window's views read it from here on.
            Ondrel::wireSystemInfo(*application);
            application->setupKernel();
            mainView.initialize();
            Unattended::endOnTermination(&mainView);
            application->onStart();
            // A request during the start-up ended loops that are gone: this
            // one would start afresh.
            if (Unattended::terminationRequested())
                QTimer::singleShot(0, application, &QCoreApplication::quit);
            exitCode = application->exec();
            application->onExit();
        }
        instance->release();
    } catch (const NoDisplay&) {
        exitCode = kNoDisplayExitCode;
    } catch (const PageShown&) {
        exitCode = 0;
    } catch (const GenericError& error) {
        report(error);
        exitCode = 1;
    } catch (const std::exception& error) {
        report(GenericError(QString::fromLocal8Bit(error.what()), 0));
        exitCode = 1;
    }
    Ondrel::endSystemInfo();
    instance.reset();
    settleSounds();
    ImagePrefetch::finish();
    try {
        delete application;
        application = nullptr;
        delete arguments;
        arguments = nullptr;
    } catch (const GenericError& error) {
        report(error);
        exitCode = 1;
    } catch (const std::exception& error) {
        report(GenericError(QString::fromLocal8Bit(error.what()), 0));
        exitCode = 1;
    }
    return exitCode;
}
