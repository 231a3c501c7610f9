#pragma once

// An elevation the test scripts: it records what it was asked to run and
// answers with the outcome the test set.

#include "platform/Elevation.h"

namespace Platform {

class FakeElevation : public IElevation {
public:
    QString elevator() const override { return elevatorPath; }
    Outcome runElevated(const QString& program, const QStringList& arguments,
                        const Environment& environment) override
    {
        ranProgram = program;
        ranArguments = arguments;
        ranEnvironment = environment;
        ++runs;
        return outcome;
    }

    QString elevatorPath = QStringLiteral("/usr/bin/pkexec");
    Outcome outcome;
    int runs = 0;
    QString ranProgram;
    QStringList ranArguments;
    Environment ranEnvironment;
};

}
