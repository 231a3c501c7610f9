#pragma once

// Fixture images for the disk manager's tests, made with the system's tools.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace DiskManagerTest {

// Runs a program; its standard and error output, or a null text when it failed.
inline QString run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return QString();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const QString output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << output.toStdString();
        return QString();
    }
    return output.isNull() ? QStringLiteral("") : output;
}

inline QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
        return QString();
    return path;
}

inline QByteArray readAt(const QString& path, qint64 offset, int length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    return file.read(length);
}

// The text after "label:" or "label =" on the tool's line that starts with
// the label; null when no line does.
inline QString toolValue(const QString& output, const QString& label)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s*[:=]\\s*(.*)$").arg(QRegularExpression::escape(label)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(output);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The first number of a tool's value (decimal or 0x-hexadecimal).
inline quint64 toolNumber(const QString& value, bool* ok)
{
    const QRegularExpression number(QStringLiteral("(0x[0-9a-fA-F]+|-?\\d+)"));
    const auto match = number.match(value);
    if (!match.hasMatch()) {
        *ok = false;
        return 0;
    }
    const QString text = match.captured(1);
    return text.startsWith(QLatin1String("0x")) ? text.mid(2).toULongLong(ok, 16) : text.toULongLong(ok, 10);
}

}
