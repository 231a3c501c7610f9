#pragma once

// Ways to run the program without a person at the screen (scripts, tests,
// benchmarks). Each is off unless its environment variable is set:
//   ONDREL_MESSAGE_ANSWER  every message box is answered without showing: its
//                          title and text go to standard error, and the button
//                          named by the value ("Ignore", "Abort" ...) is
//                          pressed; "default" or an absent button keeps the
//                          box's default answer. The value "show" writes the
//                          title and text the same way, then shows the box as
//                          usual and waits for its answer.
//   ONDREL_REPORT_SHOWN    when the main window is first shown, standard
//                          output gets "ONDREL shown <monotonic ns>"; once
//                          the event loop has then slept for 200 ms without
//                          waking, "ONDREL idle <monotonic ns> cpu <ns>": the
//                          moment it went to sleep and the process's processor
//                          time (all threads) at that moment.
// Always on: SIGTERM, SIGINT and SIGHUP end the run. Open dialogs are closed as
// Escape closes them, the main window closes the normal way and the event loop
// quits, whatever is still open or refuses to close; the run ends with its log
// lines and exit code and frees the single-instance block. A second request
// ends the process at once.

class QWidget;

namespace Unattended {

void installMessageAnswers();
void windowShown(QWidget* mainWindow);
// Watches the requests from the application's start; once there is a main
// window, again with it.
void endOnTermination(QWidget* mainWindow = nullptr);
// A request came before the event loop ran: the loop is not to start.
bool terminationRequested();

}
