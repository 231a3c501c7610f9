/*
 * Turns requests to map, cancel and browse SMB shares into runs of command-line tools and reads
 * the results from their exit codes and text. map checks the path and the name, looks at what the
 * machine offers, and mounts through gio or, as root with cifs in the kernel, through mount. What
 * it mounted is remembered in m_mappings, which lives in memory and lets cancel find the share
 * behind a name. The tools are reached through m_runner and the machine through environment(), so
 * both can be replaced. The text parsers keep no state, while the login answerer must live through
 * one whole mount because it remembers which questions it has answered.
 */
#include "platform/NetworkSharesLinux.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <unistd.h>

namespace Platform {

namespace {

// Mounting gets two minutes; the other runs, unmounting included, get the 30 seconds below.
constexpr int MountTimeoutMs = 120000;
constexpr int QueryTimeoutMs = 30000;
// gio reads each answer into a buffer of 256 bytes with its line end.
constexpr int LongestAnswer = 254;

NetworkShareResult failure(const QString& text)
{
    NetworkShareResult result;
    result.status = NetworkShareResult::Failed;
    result.error = text;
    return result;
}

QString firstExisting(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// The search path goes first; the sbin folders are tried after it because an ordinary user's
// search path often lacks them.
QString systemProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

// Ignores case and nothing else, so both sides must already be normalized.
bool sameShare(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Meant for a run whose exit code is not 0. The order matters: a tool that did not start has no
// output to quote, and one that was killed may have left half a message that does not explain the
// failure.
QString runFailure(const ToolRun& run, const QString& program)
{
    if (!run.started)
        return QStringLiteral("%1 could not be started.").arg(QFileInfo(program).fileName());
    if (run.timedOut)
        return QStringLiteral("The server did not answer in time.");
    return ShareTexts::toolError(run.err, run.out);
}

}

ShareEnvironment ShareEnvironment::detect()
{
    ShareEnvironment environment;
    environment.gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    environment.mount = systemProgram(QStringLiteral("mount"));
    environment.umount = systemProgram(QStringLiteral("umount"));
    environment.mountCifs = systemProgram(QStringLiteral("mount.cifs"));
    environment.avahiBrowse = QStandardPaths::findExecutable(QStringLiteral("avahi-browse"));
    environment.smbclient = QStandardPaths::findExecutable(QStringLiteral("smbclient"));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Either sign of a session bus is enough: the address variable, or the socket named "bus" in
    // the user's runtime folder, which is there on systems where the variable is not set.
    environment.dbusSession = !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()
                              || (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")));
    // These daemons are not on the search path, so their usual install folders are checked.
    // Finding the file shows that the package is installed, not that the daemon runs; mapWithGio
    // discovers the latter from a missing local path.
    const auto gvfsDaemon = [](const QString& name) {
        return !firstExisting({QStringLiteral("/usr/libexec/") + name, QStringLiteral("/usr/lib/gvfs/") + name})
                    .isEmpty();
    };
    environment.smbBackend = gvfsDaemon(QStringLiteral("gvfsd-smb"));
    environment.fuse = gvfsDaemon(QStringLiteral("gvfsd-fuse"));
    // The effective user counts, since that is whose rights the mount would have.
    environment.root = ::geteuid() == 0;
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    if (filesystems.open(QIODevice::ReadOnly))
        environment.kernelCifs = ShareTexts::hasCifs(filesystems.readAll());
    return environment;
}

// Blocks until the tool ends or its time is up. exitCode stays at -1 when the tool does not start,
// crashes or is killed, so callers can test for a code other than 0 to catch these cases along
// with ordinary errors.
ToolRun ProcessToolRunner::run(const QString& program, const QStringList& arguments, const PromptAnswerer& answer,
                               int timeoutMs)
{
    ToolRun result;
    QProcess process;
    // The rest of the environment is passed on, because gio needs the session variables to find
    // the D-Bus session.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tools' texts are read by the program.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    bool inputOpen = bool(answer);
    // With its input closed, a tool that asks something reads the end of input instead of waiting
    // for the timeout.
    if (!inputOpen)
        process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    // Each round waits up to 50 ms, then collects output and offers it to the answerer. Reading
    // inside the loop lets a prompt be answered while the tool is still running.
    while (!process.waitForFinished(50)) {
        result.out += process.readAllStandardOutput();
        result.err += process.readAllStandardError();
        if (inputOpen) {
            bool close = false;
            // The answerer gets the whole standard output so far, in every round, even when
            // nothing new has arrived. It must remember by itself what it has dealt with. Prompts
            // on standard error are not shown to it.
            const QByteArray reply = answer(result.out, &close);
            if (!reply.isEmpty())
                process.write(reply);
            if (close) {
                process.closeWriteChannel();
                inputOpen = false;
            }
        }
        // waitForFinished also returns false for a process that has already ended, which can
        // happen during the reads above. Without this check the loop would run on until the
        // timeout.
        if (process.state() == QProcess::NotRunning)
            break;
        // The clock starts once the tool is running, so the wait for its start is not counted.
        // After the kill a short wait lets the process end before its last output is read.
        if (clock.elapsed() > timeoutMs) {
            process.kill();
            process.waitForFinished(5000);
            result.timedOut = true;
            break;
        }
    }
    // Fetches what arrived between the last round and the end, on the normal path as well as after
    // a kill.
    result.out += process.readAllStandardOutput();
    result.err += process.readAllStandardError();
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

// Looks at the text after the last line break that has not been consumed yet. "Domain [WORKGROUP]:
// " is trimmed, loses its colon, is cut at " [" and becomes "domain", which selects that field of
// the login. An incomplete prompt returns before m_consumed moves, so it is looked at again once
// the rest has arrived.
QByteArray GioLoginAnswerer::operator()(const QByteArray& output, bool* close)
{
    const QByteArray fresh = output.mid(m_consumed);
    const QByteArray tail = fresh.mid(fresh.lastIndexOf('\n') + 1);
    // A question is a line that ends in ": " and waits for its answer.
    if (!tail.endsWith(": "))
        return QByteArray();
    // Marks the prompt as handled; otherwise the next poll would see the same text and take it for
    // a repeated question.
    m_consumed = output.size();
    QString label = QString::fromUtf8(tail).trimmed();
    label.chop(1);
    const int defaultAt = label.indexOf(QLatin1String(" ["));
    if (defaultAt >= 0)
        label.truncate(defaultAt);
    label = label.trimmed().toLower();
    QString reply;
    if (label == QLatin1String("user"))
        reply = m_login.user;
    else if (label == QLatin1String("domain"))
        reply = m_login.domain;
    else if (label == QLatin1String("password"))
        reply = m_login.password;
    else
        label.clear();
    // An unknown question has had its label cleared and ends the input in the same way as a
    // repeated one.
    if (label.isEmpty() || m_answered.contains(label)) {
        *close = true;
        return QByteArray();
    }
    m_answered << label;
    // An empty field still sends a line end. An empty array would mean "nothing to write" to the
    // runner, and the tool would go on waiting.
    return reply.toUtf8() + '\n';
}

namespace ShareTexts {

// A port is split off only when the text after the last colon is a number from 1 to 65535:
// "//nas:4450/media" gives the host "nas" and the port 4450. Otherwise the whole server text is
// offered as the host, and a host that QUrl rejects leads to the invalid URL that callers test
// for.
QUrl shareUrl(const QString& remote)
{
    const QString path = normalizeNetworkPath(remote);
    if (path.isEmpty())
        return QUrl();
    const QString server = networkPathServer(path);
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    // "server:port" reaches a server that listens elsewhere than 445.
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    bool numbered = false;
    const int port = colon > 0 ? server.mid(colon + 1).toInt(&numbered) : 0;
    if (numbered && port > 0 && port < 65536) {
        url.setHost(server.left(colon));
        url.setPort(port);
    } else {
        url.setHost(server);
    }
    // Skips the two slashes and the server but keeps the slash before the share: for
    // "//nas/media", mid(5) is "/media".
    url.setPath(path.mid(2 + server.size()));
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

// Lines that begin with "=" are resolved services; field 6, counted from 0, is the host name.
// "=;eth0;IPv4;Files;_smb._tcp;local;nas.local;..." gives "nas.local". A host is reported once per
// interface and protocol, hence the check for duplicates, which ignores case.
QStringList avahiServers(const QByteArray& output)
{
    QStringList servers;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.startsWith("=;"))
            continue;
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 8)
            continue;
        const QString host = QString::fromUtf8(fields.at(6)).trimmed();
        if (host.isEmpty() || servers.contains(host, Qt::CaseInsensitive))
            continue;
        servers << host;
    }
    return servers;
}

// "Disk|media|Films" with the server "nas" becomes the share "//nas/media". Printers and IPC
// entries drop out by their type. The comment field is not read, so a "|" inside it does no harm.
QList<NetworkShareInfo> smbclientShares(const QByteArray& output, const QString& server)
{
    QList<NetworkShareInfo> shares;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('|');
        if (fields.size() < 2 || fields.at(0) != "Disk")
            continue;
        const QString name = QString::fromUtf8(fields.at(1));
        // Administrative shares end in "$" and are not offered.
        if (name.isEmpty() || name.endsWith(QLatin1Char('$')))
            continue;
        shares << NetworkShareInfo{server, name, QStringLiteral("//%1/%2").arg(server, name), QStringLiteral("SMB")};
    }
    return shares;
}

QString gioLocalPath(const QByteArray& output)
{
    for (const QByteArray& line : output.split('\n')) {
        // 12 is the length of "local path: ", so what remains is the folder itself.
        if (line.startsWith("local path: "))
            return QString::fromUtf8(line.mid(12)).trimmed();
    }
    return QString();
}

// The name is the last field, with or without "nodev" before it: "nodev\tcifs" is simplified to
// "nodev cifs". The comparison takes the whole field, so a longer name that contains "cifs" does
// not match. An empty line splits into one empty field, which keeps last() valid.
bool hasCifs(const QByteArray& filesystems)
{
    for (const QByteArray& line : filesystems.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.last() == "cifs")
            return true;
    }
    return false;
}

QString toolError(const QByteArray& err, const QByteArray& out)
{
    QString said;
    for (const QByteArray& source : {err, out}) {
        for (const QByteArray& line : source.split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (!text.isEmpty())
                said = text;
        }
        if (!said.isEmpty())
            break;
    }
    if (said.isEmpty())
        return QStringLiteral("The tool failed without saying why.");
    if (said.startsWith(QLatin1String("gio: ")))
        said = said.mid(5);
    // "smb://server/share/: Location is already mounted"
    if (said.contains(QLatin1String("://"))) {
        const int cut = said.indexOf(QLatin1String(": "));
        if (cut > 0)
            said = said.mid(cut + 2);
    }
    return said;
}

// One key=value pair per line, as mount.cifs reads them; an empty domain leaves its line out.
QByteArray cifsCredentials(const NetworkLogin& login)
{
    QByteArray text = "username=" + login.user.toUtf8() + "\npassword=" + login.password.toUtf8() + '\n';
    if (!login.domain.isEmpty())
        text += "domain=" + login.domain.toUtf8() + '\n';
    return text;
}

}

// m_runner points at a member of this same object, so the pointer holds only as long as the object
// stays where it is.
LinuxNetworkShares::LinuxNetworkShares()
    : m_runner(&m_processRunner), m_environment(&ShareEnvironment::detect)
{
}

LinuxNetworkShares::LinuxNetworkShares(IToolRunner* runner, std::function<ShareEnvironment()> environment)
    : m_runner(runner), m_environment(std::move(environment))
{
}

// Asked anew for each operation, so a package installed while the program runs is noticed at the
// next call. An empty function falls back to detection.
ShareEnvironment LinuxNetworkShares::environment() const
{
    return m_environment ? m_environment() : ShareEnvironment::detect();
}

// Reports the first obstacle on the route that map would take. Both use usesCifs(), so the check
// and the choice agree: root without cifs in the kernel is judged by the GVFS requirements.
QString LinuxNetworkShares::mountProblem(const ShareEnvironment& environment)
{
    if (environment.usesCifs()) {
        if (environment.mount.isEmpty() || environment.umount.isEmpty())
            return QStringLiteral("Mapping network shares needs the mount tool.");
        if (environment.mountCifs.isEmpty())
            return QStringLiteral("Mounting SMB shares as root needs mount.cifs (package cifs-utils).");
        return QString();
    }
    if (environment.gio.isEmpty())
        return QStringLiteral("Mapping network shares needs the gio tool (package libglib2.0-bin).");
    if (!environment.dbusSession)
        return QStringLiteral("Mapping network shares needs a D-Bus session: start the program in a desktop session.");
    if (!environment.smbBackend)
        return QStringLiteral("Mapping SMB shares needs the GVFS backends (package gvfs-backends).");
    if (!environment.fuse)
        return QStringLiteral("Mapped shares are reached as folders through GVFS's FUSE bridge (package gvfs-fuse), "
                              "which is missing.");
    return QString();
}

// Both tools are required together, so a missing smbclient also stops the listing of servers.
QString LinuxNetworkShares::browseProblem(const ShareEnvironment& environment)
{
    if (environment.avahiBrowse.isEmpty())
        return QStringLiteral("Browsing the network needs avahi-browse (package avahi-utils).");
    if (environment.smbclient.isEmpty())
        return QStringLiteral("Listing the shares of a server needs smbclient (package smbclient).");
    return QString();
}

bool LinuxNetworkShares::canBrowse() const
{
    return browseProblem(environment()).isEmpty();
}

// The path and the name are checked before a tool runs, so a refused request leaves nothing
// mounted. With Z: on //nas/media, mapping z: to //nas/music fails, while //NAS/Media counts as
// the same share and goes on to the mount.
NetworkShareResult LinuxNetworkShares::map(const NetworkLogin& login, const QString& remote, const QString& name)
{
    const QString path = normalizeNetworkPath(remote);
    const QUrl url = ShareTexts::shareUrl(path);
    if (!url.isValid())
        return failure(QStringLiteral("The network folder must name a server and a share, as in //server/share."));
    for (const NetworkMapping& mapping : m_mappings) {
        if (mapping.name.compare(name, Qt::CaseInsensitive) == 0 && !sameShare(mapping.remote, path))
            return failure(QStringLiteral("%1 is already connected to %2.").arg(mapping.name, mapping.remote));
    }
    const ShareEnvironment machine = environment();
    const QString problem = mountProblem(machine);
    if (!problem.isEmpty())
        return failure(problem);
    // The cifs route needs the name because it becomes the mount folder; GVFS picks its folder
    // itself.
    const NetworkShareResult result =
        machine.usesCifs() ? mapWithCifs(login, path, name, machine) : mapWithGio(login, url, machine);
    if (result.failed())
        return result;
    // Whatever still has this name refers to the same share, since other cases were refused above;
    // it is replaced by the new spelling and folder. Going backwards keeps the indexes still to be
    // visited valid.
    for (int i = m_mappings.size() - 1; i >= 0; --i) {
        if (m_mappings.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            m_mappings.removeAt(i);
    }
    m_mappings.append({name, path, result.localPath});
    return result;
}

// Takes two runs: gio mount attaches the share but its result does not say where, so gio info is
// then asked for the local folder.
NetworkShareResult LinuxNetworkShares::mapWithGio(const NetworkLogin& login, const QUrl& url,
                                                  const ShareEnvironment& machine)
{
    // The limit counts UTF-8 bytes, not characters, so "ü" takes two. An answer of 254 bytes plus
    // its line end and a closing null fills the 256 exactly.
    for (const QString& answer : {login.user, login.domain, login.password}) {
        if (answer.toUtf8().size() > LongestAnswer)
            return failure(QStringLiteral("The user name, domain or password is longer than %1 bytes.")
                               .arg(LongestAnswer));
    }
    // Encoding keeps special characters inside the URL: a share "My Files" is passed as
    // "My%20Files".
    const QString location = url.toString(QUrl::FullyEncoded);
    GioLoginAnswerer answerer(login);
    // The lambda refers to the local answerer, so copies of the std::function still share one
    // record of answered questions.
    const ToolRun mounting = m_runner->run(machine.gio, {QStringLiteral("mount"), location},
                                           [&answerer](const QByteArray& out, bool* close) {
                                               return answerer(out, close);
                                           },
                                           MountTimeoutMs);
    NetworkShareResult result;
    // Here the tool ran and reported an error itself. An existing mount is no failure: the code
    // goes on to look up its folder. The text match relies on the English messages that the runner
    // asks for through LC_ALL.
    if (mounting.started && !mounting.timedOut && mounting.exitCode != 0) {
        const QString said = ShareTexts::toolError(mounting.err, mounting.out);
        if (!said.contains(QLatin1String("already mounted"), Qt::CaseInsensitive)) {
            // gio says this when nothing handles smb locations, so the message names the package
            // instead.
            if (said.contains(QLatin1String("implement mount"), Qt::CaseInsensitive))
                return failure(QStringLiteral("Mapping SMB shares needs the GVFS backends (package gvfs-backends)."));
            return failure(said);
        }
        result.status = NetworkShareResult::AlreadyMounted;
    } else if (mounting.exitCode != 0) {
        // Reached when the tool did not start or ran out of time; both leave the code at -1.
        return failure(runFailure(mounting, machine.gio));
    }
    const ToolRun info = m_runner->run(machine.gio, {QStringLiteral("info"), location}, PromptAnswerer(),
                                       QueryTimeoutMs);
    if (info.exitCode != 0)
        return failure(runFailure(info, machine.gio));
    result.localPath = ShareTexts::gioLocalPath(info.out);
    // The daemon's file may exist, and so pass mountProblem, while the bridge is not running; the
    // missing path shows it.
    if (result.localPath.isEmpty())
        return failure(QStringLiteral("The share is mounted but has no local folder: GVFS's FUSE bridge "
                                      "(package gvfs-fuse) is not running."));
    return result;
}

NetworkShareResult LinuxNetworkShares::mapWithCifs(const NetworkLogin& login, const QString& remote,
                                                   const QString& name, const ShareEnvironment& machine)
{
    // "Z:" becomes the folder "Z" under the mount root. Names that are empty without their colons,
    // contain a slash or start with a dot are refused, so ".." cannot lead out of that root.
    QString folder = name;
    folder.remove(QLatin1Char(':'));
    if (folder.isEmpty() || folder.contains(QLatin1Char('/')) || folder.startsWith(QLatin1Char('.')))
        return failure(QStringLiteral("%1 cannot name a mount folder.").arg(name));
    const QString mountPoint = QDir(machine.cifsMountRoot).filePath(folder);
    // mkpath also creates missing parents and succeeds when the folder is already there.
    if (!QDir().mkpath(mountPoint))
        return failure(QStringLiteral("Cannot create the folder %1.").arg(mountPoint));
    QStringList arguments{QStringLiteral("-t"), QStringLiteral("cifs"), QStringLiteral("-o")};
    // The password goes to mount.cifs in a file only its owner reads, removed right after.
    QTemporaryFile credentials(QDir::temp().filePath(QStringLiteral("share-login-XXXXXX")));
    // Without user and password the share is mounted as guest. The temporary file is created by
    // open(), so this case writes none.
    if (login.user.isEmpty() && login.password.isEmpty()) {
        arguments << QStringLiteral("guest");
    } else {
        // The rights are narrowed before the login is written. The flush is needed because mount
        // opens the file by name and would not see bytes still held in the buffer.
        if (!credentials.open() || !credentials.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
            || credentials.write(ShareTexts::cifsCredentials(login)) < 0 || !credentials.flush())
            return failure(QStringLiteral("Cannot write the login for mount.cifs."));
        arguments << QStringLiteral("credentials=") + credentials.fileName();
    }
    arguments << remote << mountPoint;
    const ToolRun mounting = m_runner->run(machine.mount, arguments, PromptAnswerer(), MountTimeoutMs);
    // Comes before the result is examined, so the file goes on success and on failure alike; mount
    // has ended by now and no longer needs it.
    credentials.remove();
    if (mounting.exitCode != 0) {
        // rmdir removes empty folders only, so a folder with content stays.
        QDir().rmdir(mountPoint);
        return failure(runFailure(mounting, machine.mount));
    }
    NetworkShareResult result;
    result.localPath = mountPoint;
    return result;
}

// Picks the tool from the folder. One under the mount root goes to umount and is then deleted; an
// empty path or one with "/gvfs/" goes to gio; another folder goes to umount and is kept.
NetworkShareResult LinuxNetworkShares::unmount(const NetworkMapping& mapping, const ShareEnvironment& machine)
{
    // The added slash stops a sibling such as "shares2" from passing as part of "shares".
    const bool ownCifs = machine.usesCifs() && !mapping.localPath.isEmpty()
                         && mapping.localPath.startsWith(machine.cifsMountRoot + QLatin1Char('/'));
    const bool gvfs = !ownCifs && (mapping.localPath.isEmpty() || mapping.localPath.contains(QLatin1String("/gvfs/")));
    if (gvfs) {
        const QUrl url = ShareTexts::shareUrl(mapping.remote);
        // A share known just by its folder has no remote, so no URL can be built and gio is given
        // the folder.
        const QString location = url.isValid() ? url.toString(QUrl::FullyEncoded) : mapping.localPath;
        if (machine.gio.isEmpty())
            return failure(QStringLiteral("Mapping network shares needs the gio tool (package libglib2.0-bin)."));
        const ToolRun run = m_runner->run(machine.gio, {QStringLiteral("mount"), QStringLiteral("-u"), location},
                                          PromptAnswerer(), QueryTimeoutMs);
        return run.exitCode == 0 ? NetworkShareResult() : failure(runFailure(run, machine.gio));
    }
    if (machine.umount.isEmpty())
        return failure(QStringLiteral("Mapping network shares needs the mount tool."));
    const ToolRun run = m_runner->run(machine.umount, {mapping.localPath}, PromptAnswerer(), QueryTimeoutMs);
    if (run.exitCode != 0)
        return failure(runFailure(run, machine.umount));
    if (ownCifs)
        QDir().rmdir(mapping.localPath);
    return NetworkShareResult();
}

// The name may be a mapping's name in either case or its exact local folder. If neither matches,
// an absolute path is unmounted directly, provided it is already in clean form and not the root:
// "/mnt/media" passes, "/mnt/../media" does not. This reaches mounts that m_mappings does not
// hold, such as those from an earlier run of the program.
NetworkShareResult LinuxNetworkShares::cancel(const QString& name)
{
    const ShareEnvironment machine = environment();
    for (const NetworkMapping& mapping : m_mappings) {
        if (mapping.name.compare(name, Qt::CaseInsensitive) != 0 && mapping.localPath != name)
            continue;
        // A copy, because the removal below would leave the reference pointing into a changed
        // list.
        const NetworkMapping found = mapping;
        const NetworkShareResult result = unmount(found, machine);
        // When unmounting fails the mappings stay, so the call can be repeated.
        if (result.failed())
            return result;
        // Every name of that share has gone with it.
        for (int i = m_mappings.size() - 1; i >= 0; --i) {
            if (sameShare(m_mappings.at(i).remote, found.remote))
                m_mappings.removeAt(i);
        }
        return result;
    }
    // A share mounted elsewhere is named by its folder.
    if (QDir::isAbsolutePath(name) && QDir::cleanPath(name) == name && name != QLatin1String("/"))
        return unmount({name, QString(), name}, machine);
    return failure(QStringLiteral("This network connection does not exist."));
}

NetworkServerList LinuxNetworkShares::listServers()
{
    NetworkServerList list;
    const ShareEnvironment machine = environment();
    const QString problem = browseProblem(machine);
    if (!problem.isEmpty()) {
        list.failed = true;
        list.error = problem;
        return list;
    }
    // -p gives the semicolon-separated form, -r resolves services and so yields the "=" lines with
    // host names, and -t ends the run once the known services are listed instead of watching for
    // more.
    const ToolRun run = m_runner->run(machine.avahiBrowse,
                                      {QStringLiteral("-p"), QStringLiteral("-r"), QStringLiteral("-t"),
                                       QStringLiteral("_smb._tcp")},
                                      PromptAnswerer(), QueryTimeoutMs);
    if (run.exitCode != 0) {
        list.failed = true;
        list.error = runFailure(run, machine.avahiBrowse);
        return list;
    }
    list.servers = ShareTexts::avahiServers(run.out);
    return list;
}

NetworkShareList LinuxNetworkShares::listShares(const QString& server)
{
    NetworkShareList list;
    const ShareEnvironment machine = environment();
    QString problem = browseProblem(machine);
    // The name becomes part of "//server" for smbclient, so a slash or backslash would change what
    // it addresses. Once a character has turned plainName false it stays false, and an empty name
    // fails from the start.
    bool plainName = !server.isEmpty() && !server.startsWith(QLatin1Char('-'));
    for (const QChar c : server)
        plainName = plainName && !c.isSpace() && c.category() != QChar::Other_Control && c != QLatin1Char('/')
                    && c != QLatin1Char('\\');
    if (problem.isEmpty() && !plainName)
        problem = QStringLiteral("\"%1\" is not a server name.").arg(server);
    if (!problem.isEmpty()) {
        list.failed = true;
        list.error = problem;
        return list;
    }
    // -g gives the "|" separated form, -L asks for the share list, and -N suppresses the password
    // question, so the list is what the server shows without a login.
    const ToolRun run = m_runner->run(machine.smbclient,
                                      {QStringLiteral("-g"), QStringLiteral("-N"), QStringLiteral("-L"),
                                       QStringLiteral("//") + server},
                                      PromptAnswerer(), QueryTimeoutMs);
    // Parsed before the exit code is looked at, so shares already printed survive a late error. An
    // exit code of 0 with no shares is a valid empty list.
    list.shares = ShareTexts::smbclientShares(run.out, server);
    // smbclient ends with an error when the browse after the share list fails (no SMB1): the list stands.
    if (run.exitCode != 0 && list.shares.isEmpty()) {
        list.failed = true;
        list.error = runFailure(run, machine.smbclient);
    }
    return list;
}

}
