// Quillet_L: the recovery program. It reads no command-line option; the
// arguments reach the application object only.

#include "AdministratorRights.h"
#include "QuilletMain.h"

#include "platform/GraphicalDisplay.h"
#include "nodes/platform/PowerControl.h"

#include "Kernel/cRoot.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The exit code of a start that found no screen to show the window on.
constexpr int kNoDisplayExitCode = 3;

}

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Qt ends the process when its platform plug-in finds no screen: say so in one line instead.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString problem = Platform::graphicalDisplayProblem(arguments);
    if (!problem.isEmpty()) {
        std::fprintf(stderr,
                     "Quillet_L needs a graphical display (%s). Start it in a desktop session, or try it without a "
                     "screen with: xvfb-run ./run quillet\n",
                     problem.toLocal8Bit().constData());
        return kNoDisplayExitCode;
    }
    QApplication application(argc, argv);
    int elevatedExitCode = 0;
    if (!offerAdministratorRights(arguments, &elevatedExitCode))
        return elevatedExitCode;
    NodesPlatform::LinuxPowerControl power(QStringLiteral("Quillet_L"), QStringLiteral("Quillet_L is running"));
    return runQuillet([] { return CreateRoot(KernelEdition::Recovery); }, power);
}
