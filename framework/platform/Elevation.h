#pragma once

// Starting a program again with administrator rights, as graphical disk tools
// do on Linux: polkit's pkexec has its authentication agent ask the user (the
// password never passes through the program) and runs the command as root.
// pkexec clears the environment, so the display's variables are handed on
// through env. A Linux implementation is installed by default; tests swap in
// a fake.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Platform {

class IElevation {
public:
    using Environment = QList<QPair<QString, QString>>;
    struct Outcome {
        enum Kind {
            Ran,        // the program ran as root and ended with exitCode
            Declined,   // the user dismissed the question, was not authorised, or no agent could ask
            Failed,     // the elevation could not be started; why says so
        };
        Kind kind = Failed;
        int exitCode = 0;
        QString why;
    };

    virtual ~IElevation() = default;
    // The program that elevates (pkexec's path); empty when it is missing.
    virtual QString elevator() const = 0;
    // Runs the program with its arguments as root, with the environment
    // values set, and waits until it ends.
    virtual Outcome runElevated(const QString& program, const QStringList& arguments,
                                const Environment& environment) = 0;
};

IElevation& elevation();
// Null restores the Linux one; the caller keeps ownership.
void setElevation(IElevation* elevation);

// pkexec found on the path (or the program given, for tests).
class LinuxElevation : public IElevation {
public:
    explicit LinuxElevation(const QString& elevator = QString());
    QString elevator() const override { return m_elevator; }
    Outcome runElevated(const QString& program, const QStringList& arguments,
                        const Environment& environment) override;

    // pkexec's own exit codes: the authorisation was dismissed, or refused (or no agent).
    static constexpr int DismissedCode = 126;
    static constexpr int RefusedCode = 127;

private:
    QString m_elevator;
};

}
