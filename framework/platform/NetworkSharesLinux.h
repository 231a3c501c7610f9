#pragma once

// Network shares on Linux. At user level a share is mounted by GVFS through
// the gio tool and reached under the user's runtime folder; as root, where
// the kernel knows cifs, it is mounted with mount -t cifs and a credentials
// file only root can read. The network is browsed with avahi-browse (the
// servers) and smbclient -L (their shares). Tools run with fixed arguments
// and no shell; a password travels only on a tool's standard input or in
// that credentials file.

#include "platform/NetworkShares.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace Platform {

// What the machine offers for shares. Programs are full paths, empty when missing.
struct ShareEnvironment {
    QString gio;
    QString mount;
    QString umount;
    QString mountCifs; // the cifs helper of mount (cifs-utils)
    QString avahiBrowse;
    QString smbclient;
    bool dbusSession = false;
    bool smbBackend = false; // gvfs-backends
    bool fuse = false;       // gvfs-fuse
    bool root = false;
    bool kernelCifs = false;
    // Where root mounts shares, one folder per mapping name.
    QString cifsMountRoot = QStringLiteral("/run/ondrel/shares");

    static ShareEnvironment detect();
    bool usesCifs() const { return root && kernelCifs; }
};

// One run of a tool.
struct ToolRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Sees a tool's standard output so far and returns what to write to its
// input (empty: nothing now); setting *close ends the input.
using PromptAnswerer = std::function<QByteArray(const QByteArray& output, bool* close)>;

class IToolRunner {
public:
    virtual ~IToolRunner() = default;
    // Runs the program with these arguments under the C locale; without an
    // answerer its input is closed at once.
    virtual ToolRun run(const QString& program, const QStringList& arguments, const PromptAnswerer& answer,
                        int timeoutMs) = 0;
};

class ProcessToolRunner : public IToolRunner {
public:
    ToolRun run(const QString& program, const QStringList& arguments, const PromptAnswerer& answer,
                int timeoutMs) override;
};

// Answers the questions of gio mount from a login, each question once: a
// question asked again means the answer was refused, and the input is closed
// so that the tool gives up instead of waiting.
class GioLoginAnswerer {
public:
    explicit GioLoginAnswerer(const NetworkLogin& login) : m_login(login) {}
    QByteArray operator()(const QByteArray& output, bool* close);

private:
    NetworkLogin m_login;
    int m_consumed = 0;
    QStringList m_answered;
};

// The tools' texts, read without running anything.
namespace ShareTexts {
// "smb://server/share" of a remote path; invalid when it names none.
QUrl shareUrl(const QString& remote);
// Host names of the "=" lines of avahi-browse -p -r, once each, in order.
QStringList avahiServers(const QByteArray& output);
// The "Disk|name|comment" lines of smbclient -g -L, without hidden shares.
QList<NetworkShareInfo> smbclientShares(const QByteArray& output, const QString& server);
// The "local path:" of gio info; empty when there is none.
QString gioLocalPath(const QByteArray& output);
// Whether /proc/filesystems lists cifs.
bool hasCifs(const QByteArray& filesystems);
// The gist of a tool's error output: its last line that says something,
// without the "gio: URI: " prefix.
QString toolError(const QByteArray& err, const QByteArray& out = QByteArray());
// The credentials file of mount.cifs.
QByteArray cifsCredentials(const NetworkLogin& login);
}

class LinuxNetworkShares : public INetworkShares {
public:
    LinuxNetworkShares();
    // Tests hand in the tools and the machine; the caller keeps the runner.
    LinuxNetworkShares(IToolRunner* runner, std::function<ShareEnvironment()> environment);

    NetworkShareResult map(const NetworkLogin& login, const QString& remote, const QString& name) override;
    NetworkShareResult cancel(const QString& name) override;
    QList<NetworkMapping> mapped() const override { return m_mappings; }
    bool canBrowse() const override;
    NetworkServerList listServers() override;
    NetworkShareList listShares(const QString& server) override;

    // Why shares cannot be mounted on this machine; empty when they can.
    static QString mountProblem(const ShareEnvironment& environment);
    // Why the network cannot be browsed; empty when it can.
    static QString browseProblem(const ShareEnvironment& environment);

private:
    NetworkShareResult mapWithGio(const NetworkLogin& login, const QUrl& url, const ShareEnvironment& environment);
    NetworkShareResult mapWithCifs(const NetworkLogin& login, const QString& remote, const QString& name,
                                   const ShareEnvironment& environment);
    NetworkShareResult unmount(const NetworkMapping& mapping, const ShareEnvironment& environment);
    ShareEnvironment environment() const;

    IToolRunner* m_runner;
    ProcessToolRunner m_processRunner;
    std::function<ShareEnvironment()> m_environment;
    QList<NetworkMapping> m_mappings;
};

}
