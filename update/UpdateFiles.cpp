#include "UpdateFiles.h"

#include "QVarnuSettings.h"
#include "UpdateSignature.h"

#include "Kernel/KernelPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace Update {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("UpdateFiles", text);
}

bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

}

QString updateFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("updates"));
}

QString setupPathFor(const QString& versionText, const QString& fileName)
{
    return QDir(QDir(updateFolder()).filePath(versionText)).filePath(fileName);
}

QString signaturePathFor(const QString& setupPath)
{
    return setupPath + QStringLiteral(".sig");
}

bool isSafeSetupFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9._-]{1,64}\\z"));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

bool isSafeVersionFolder(const QString& versionText)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,2}(\\.[0-9]{1,2}){0,2}\\z"));
    return pattern.match(versionText).hasMatch();
}

bool checkSetupProgram(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.exists())
        return fail(error, tr("The setup program %1 does not exist.").arg(path));
    const QString folder = QFileInfo(updateFolder()).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // The folder itself may lie under a linked home; the program may not be a link.
    if (folder.isEmpty() || info.isSymLink() || !canonical.startsWith(folder + QLatin1Char('/')))
        return fail(error, tr("The setup program %1 is not in the update folder %2; it is not run.")
                               .arg(path, updateFolder()));
    if (!info.isFile() || !isSafeSetupFileName(info.fileName()))
        return fail(error, tr("%1 is not a setup program of the update folder.").arg(path));
    QFile signature(signaturePathFor(canonical));
    if (!Platform::IsPlainFile(signature.fileName()) || !signature.open(QIODevice::ReadOnly))
        return fail(error, tr("The setup program %1 has no kept signature; it is not run.").arg(path));
    const QByteArray bytes = signature.read(kSignatureSize + 1);
    QString why;
    if (!verifyFileSignature(canonical, bytes, readServiceSettings().publicKey, &why))
        return fail(error, tr("The setup program %1 failed its signature check: %2").arg(path, why));
    return true;
}

}
