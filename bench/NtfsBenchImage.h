#pragma once

// What the NTFS benchmarks share to make their images: the tests' libntfs-3g
// helper built for the run, and tools that must end well.

#include "BenchSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace NtfsBench {

inline bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(1800000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// Builds the fixture helper at helper and formats image (already sized) with
// 4 KiB clusters.
inline bool BuildHelperAndFormat(const QString& helper, const QString& image)
{
    return Run(Bench::Tool(QStringLiteral("cc")),
               {QStringLiteral("-O1"), QStringLiteral("-DHAVE_STDARG_H"), QStringLiteral("-DHAVE_TIME_H"),
                QStringLiteral("-DHAVE_SYS_STAT_H"), QStringLiteral("-DHAVE_SYS_TYPES_H"),
                QStringLiteral("-DHAVE_STDINT_H"), QStringLiteral("-o"), helper, QStringLiteral(NTFS_FIXTURE_TOOL),
                QStringLiteral("-lntfs-3g")})
           && Run(Bench::Tool(QStringLiteral("mkntfs")),
                  {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-c"),
                   QStringLiteral("4096"), image});
}

}
