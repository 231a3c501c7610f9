#pragma once

// Ways to run the program without a person at the screen (scripts, tests,
// benchmarks). Each is off unless its environment variable is set:
//   ONDREL_MESSAGE_ANSWER  every message box is answered without showing: its
//                          title and text go to standard error, and the button
//                          named by the value ("Ignore", "Abort" ...) is
//                          pressed; "default" or an absent button keeps the
//                          box's default answer.
//   ONDREL_REPORT_SHOWN    when the main window is first shown, standard
//                          output gets "ONDREL shown <monotonic ns>"; once
//                          the event loop has then slept for 200 ms without
//                          waking, "ONDREL idle <monotonic ns> cpu <ns>": the
//                          moment it went to sleep and the process's processor
//                          time (all threads) at that moment.
// Always on: SIGTERM, SIGINT and SIGHUP close the main window the normal way,
// so the run ends with its log lines and exit code.

class QWidget;

namespace Unattended {

void installMessageAnswers();
void windowShown(QWidget* mainWindow);
void closeOnTermination(QWidget* mainWindow);

}
