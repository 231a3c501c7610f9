/*
 * Checks LinuxNetworkShares and the pieces under it: path normalising, reading of tool output,
 * answers to gio's login questions and the running of processes. Most tests start no program.
 * ScriptedRunner hands out queued replies in the order of the runs and keeps the program,
 * arguments and input of each, while a ShareEnvironment says what the machine has installed. A
 * test therefore queues its replies and adjusts the environment before the call it checks. Only
 * the last test starts real processes, by running /bin/sh through ProcessToolRunner.
 */
#include "platform/NetworkSharesLinux.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Platform;

namespace {

// Plays the tools: hands back canned runs, feeds each run's canned output to
// the answerer line by line as the tool would print it, and records what was
// started and written to its input.
class ScriptedRunner : public IToolRunner {
public:
    // One run as the tool would have seen it. inputClosed is true if there was no answerer from
    // the start or if the answerer asked for the input to be closed.
    struct Call {
        QString program;
        QStringList arguments;
        QByteArray input;
        bool inputClosed = false;
    };

    // Takes a reply, plays the questions, calls onRun and then records the call. With no reply
    // queued the run succeeds with empty output, so a test only queues what it cares about. The
    // time limit is ignored, and a timeout is played by a reply that says so.
    ToolRun run(const QString& program, const QStringList& arguments, const PromptAnswerer& answer,
                int) override
    {
        Call call{program, arguments, {}, !answer};
        ToolRun result = replies.isEmpty() ? ToolRun{true, false, 0, {}, {}} : replies.takeFirst();
        if (answer) {
            // The output appears a question at a time; the tool waits after each.
            QByteArray shown;
            // The answerer is given everything shown so far, not just the new piece, so it has to
            // remember what it has already dealt with. A run without an answerer leaves the queued
            // questions for a later run.
            for (const QByteArray& piece : prompts.isEmpty() ? QList<QByteArray>() : prompts.takeFirst()) {
                shown += piece;
                bool close = false;
                // Whatever is returned along with a close request still counts as written; only
                // the questions after it are dropped.
                call.input += answer(shown, &close);
                if (close) {
                    call.inputClosed = true;
                    break;
                }
            }
            // The questions come before the canned output, since a tool prints both to the same
            // stream.
            result.out = shown + result.out;
        }
        // Called before run returns, which is as good as during the tool's life: files the caller
        // removes after the run can still be inspected here. The call is not yet in calls at this
        // point.
        if (onRun)
            onRun(program, arguments);
        calls << call;
        return result;
    }

    // Both queues are used from the front, replies one per run and prompts one list per run that
    // has an answerer. An entry left over goes to the next run.
    QList<ToolRun> replies;
    QList<QList<QByteArray>> prompts;
    QList<Call> calls;
    std::function<void(const QString&, const QStringList&)> onRun;
};

// The five values are whether the tool started, whether it timed out, its exit code, its output
// and its error output.
ToolRun ok(const QByteArray& out = QByteArray())
{
    return ToolRun{true, false, 0, out, {}};
}

ToolRun fails(const QByteArray& err, int code = 2)
{
    return ToolRun{true, false, code, {}, err};
}

// A machine on which mapping through gio has all it needs. root, kernelCifs and mountCifs are not
// set here, so a test of the root way has to turn them on itself.
ShareEnvironment desktop()
{
    ShareEnvironment machine;
    machine.gio = QStringLiteral("/usr/bin/gio");
    machine.mount = QStringLiteral("/usr/bin/mount");
    machine.umount = QStringLiteral("/usr/bin/umount");
    machine.avahiBrowse = QStringLiteral("/usr/bin/avahi-browse");
    machine.smbclient = QStringLiteral("/usr/bin/smbclient");
    machine.dbusSession = true;
    machine.smbBackend = true;
    machine.fuse = true;
    return machine;
}

// Mapping needs only the "local path" line; the others are there so that the reader has to pick
// the right one.
const QByteArray gioInfo = "display name: docs on srv\n"
                           "type: directory\n"
                           "uri: smb://srv/docs\n"
                           "local path: /run/user/1000/gvfs/smb-share:server=srv,share=docs\n"
                           "attributes:\n"
                           "  standard::type: 2\n";

// The first piece ends a message line before the question. That line mentions user and password
// too, but only the unfinished last line is a question.
const QList<QByteArray> gioQuestions = {"Authentication Required\nEnter user and password for share \xe2\x80\x9c"
                                        "docs\xe2\x80\x9d on \xe2\x80\x9csrv\xe2\x80\x9d:\nUser [tech]: ",
                                        "Domain [WORKGROUP]: ", "Password: "};

class LinuxShares : public ::testing::Test {
protected:
    // The lambda reads machine through this and returns it as it is at that moment, so a change
    // made in a test body counts for the next call on shares.
    LinuxShares() : shares(&runner, [this] { return machine; }) {}

    // Members are built in this order and destroyed in reverse. shares holds a pointer to runner
    // and a function that reads machine, so both have to stand before it.
    ScriptedRunner runner;
    ShareEnvironment machine = desktop();
    LinuxNetworkShares shares;
    // The password holds a space to show that it passes through gio's input and the credentials
    // file unchanged and without quotes.
    const NetworkLogin login{QStringLiteral("alice"), QStringLiteral("LAB"), QStringLiteral("pa55 w0rd")};
};

}

TEST(NetworkPaths, SpellingsOfAShareBecomeOneAndNonSharesAreRefused)
{
    // An empty path means refused. Backslashes and the smb: form end up as //server/share, a
    // folder below the share is kept, and only the outer spaces are trimmed. A server without a
    // share, or a share without a server, is refused.
    const struct {
        const char* given;
        const char* path;
        const char* server;
    } cases[] = {
        {"//srv/docs", "//srv/docs", "srv"},
        {"\\\\srv\\docs\\", "//srv/docs", "srv"},
        {"smb://srv/docs/sub", "//srv/docs/sub", "srv"},
        {"  //srv/my docs  ", "//srv/my docs", "srv"},
        {"//srv", "", ""},
        {"//srv/", "", ""},
        {"///docs", "", ""},
        {"srv/docs", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(normalizeNetworkPath(QString::fromUtf8(c.given)), QString::fromUtf8(c.path));
        EXPECT_EQ(networkPathServer(QString::fromUtf8(c.given)), QString::fromUtf8(c.server));
    }
    EXPECT_EQ(ShareTexts::shareUrl(QStringLiteral("//srv/my docs")).toString(QUrl::FullyEncoded),
              QStringLiteral("smb://srv/my%20docs"));
    // A port after the server has to survive as part of the URL and not be taken for part of the
    // share name.
    EXPECT_EQ(ShareTexts::shareUrl(QStringLiteral("//127.0.0.1:4445/check")).toString(QUrl::FullyEncoded),
              QStringLiteral("smb://127.0.0.1:4445/check"));
    // A path without a share gives an invalid QUrl, not a URL of the bare server.
    EXPECT_FALSE(ShareTexts::shareUrl(QStringLiteral("//srv")).isValid());
}

TEST(NetworkPaths, ToolTextsAreReadFromCannedOutput)
{
    EXPECT_EQ(ShareTexts::gioLocalPath(gioInfo), QStringLiteral("/run/user/1000/gvfs/smb-share:server=srv,share=docs"));
    // A missing "local path" line gives an empty text. The mapping turns that into its own error
    // about the FUSE bridge, as a later test shows.
    EXPECT_EQ(ShareTexts::gioLocalPath("uri: smb://srv/docs\nattributes:\n"), QString());
    // The lines have the form of /proc/filesystems, with the name after a tab. A related name such
    // as smb3x must not pass for cifs.
    EXPECT_TRUE(ShareTexts::hasCifs("nodev\tsysfs\n\text4\nnodev\tcifs\n"));
    EXPECT_FALSE(ShareTexts::hasCifs("nodev\tsysfs\n\text4\nnodev\tsmb3x\n"));
    EXPECT_EQ(ShareTexts::toolError("gio: smb://srv/docs/: Location is already mounted\n"),
              QStringLiteral("Location is already mounted"));
    // With the first text empty the second one is used. gio's program name and URL are cut off
    // above, whereas mount's own "mount error(13)" stays, and the blank lines at the end go.
    EXPECT_EQ(ShareTexts::toolError("", "mount error(13): Permission denied\n\n"),
              QStringLiteral("mount error(13): Permission denied"));
    // Even a tool that prints nothing yields some text, so a failure is never reported with an
    // empty error.
    EXPECT_FALSE(ShareTexts::toolError("", "").isEmpty());
}

TEST(NetworkPaths, ServersAndSharesOfTheBrowseTools)
{
    // Only complete "=" lines name a host. The "+" line has none, the broken line is too short,
    // and the host found over both IPv6 and IPv4 is listed once. The escaped service name does not
    // matter, as the host field is used.
    const QByteArray avahi = "+;eth0;IPv4;FILESRV;SMB file sharing;local\n"
                             "=;eth0;IPv6;FILESRV;SMB file sharing;local;filesrv.local;fe80::1;445;\n"
                             "=;eth0;IPv4;FILESRV;SMB file sharing;local;filesrv.local;192.168.1.5;445;\n"
                             "=;eth0;IPv4;nas\\032box;SMB file sharing;local;nas.local;192.168.1.9;445;\n"
                             "=;broken line\n";
    EXPECT_EQ(ShareTexts::avahiServers(avahi),
              (QStringList{QStringLiteral("filesrv.local"), QStringLiteral("nas.local")}));
    EXPECT_TRUE(ShareTexts::avahiServers("").isEmpty());

    // Lines read type|name|comment. ADMIN$ is dropped although its type is Disk, a name with a
    // space is kept, and the lines without bars are skipped as messages.
    const QByteArray smbclient = "Anonymous login successful\n"
                                 "Disk|docs|Documents\n"
                                 "Disk|my share|\n"
                                 "Disk|ADMIN$|Remote Admin\n"
                                 "IPC|IPC$|IPC Service\n"
                                 "Printer|laser|Hall printer\n"
                                 "SMB1 disabled -- no workgroup available\n";
    const QList<NetworkShareInfo> shares = ShareTexts::smbclientShares(smbclient, QStringLiteral("filesrv.local"));
    ASSERT_EQ(shares.size(), 2) << "no printers, no IPC share, no administrative share";
    EXPECT_EQ(shares[0].remote, QStringLiteral("//filesrv.local/docs"));
    EXPECT_EQ(shares[1].name, QStringLiteral("my share"));
    EXPECT_EQ(shares[1].server, QStringLiteral("filesrv.local"));
}

TEST(GioAnswers, EachQuestionIsAnsweredOnceFromTheLogin)
{
    const NetworkLogin login{QStringLiteral("alice"), QStringLiteral("LAB"), QStringLiteral("secret")};
    struct Step {
        QByteArray shown;
        QByteArray written;
        bool closed;
    };
    // Each step gives the new output, the answer expected for it and whether the input must be
    // closed. "Pass" alone gets no answer; once "word: " completes it, the password is written.
    // The same question a second time means the login was refused, so the input is closed instead
    // of answering without end.
    const struct {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"all three, in gio's order",
         {{"Authentication Required\nUser [tech]: ", "alice\n", false},
          {"Domain [WORKGROUP]: ", "LAB\n", false},
          {"Password: ", "secret\n", false}}},
        {"only the password is asked", {{"Password: ", "secret\n", false}}},
        {"a half-printed question waits", {{"Pass", "", false}, {"word: ", "secret\n", false}}},
        {"a refused password is not typed again",
         {{"Password: ", "secret\n", false}, {"\nPassword: ", "", true}}},
        {"an unknown question ends the input", {{"Choose the volume [1]: ", "", true}}},
        {"a message line is no question", {{"Enter user and password for share:\n", "", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answerer remembers which questions it has answered, so each case needs a new one.
        GioLoginAnswerer answerer(login);
        QByteArray shown;
        for (const Step& step : c.steps) {
            // The text grows from step to step because the answerer expects all output so far,
            // just as the runners pass it.
            shown += step.shown;
            bool closed = false;
            EXPECT_EQ(answerer(shown, &closed), step.written) << shown.constData();
            EXPECT_EQ(closed, step.closed);
        }
    }
    // With an empty login the answer is a bare line end. Writing nothing would leave gio waiting
    // at its question.
    GioLoginAnswerer anonymous(NetworkLogin{});
    bool closed = false;
    EXPECT_EQ(anonymous("User [tech]: ", &closed), QByteArray("\n")) << "an empty answer takes gio's default";
}

TEST_F(LinuxShares, GioMountsWithFixedArgumentsAndThePasswordOnlyOnItsInput)
{
    runner.prompts << gioQuestions;
    // One reply for "gio mount" and one for "gio info", in that order. The first says nothing
    // about the folder; the local path comes from the second.
    runner.replies << ok() << ok(gioInfo);
    const NetworkShareResult result = shares.map(login, QStringLiteral("\\\\srv\\docs"), QStringLiteral("Z:"));
    ASSERT_FALSE(result.failed()) << result.error.toStdString();
    EXPECT_EQ(result.status, NetworkShareResult::Done);
    EXPECT_EQ(result.localPath, QStringLiteral("/run/user/1000/gvfs/smb-share:server=srv,share=docs"));
    ASSERT_EQ(runner.calls.size(), 2);
    EXPECT_EQ(runner.calls[0].program, machine.gio);
    EXPECT_EQ(runner.calls[0].arguments, (QStringList{QStringLiteral("mount"), QStringLiteral("smb://srv/docs")}));
    // One line per question, in the order asked. An answer without its line end would run into the
    // next one.
    EXPECT_EQ(runner.calls[0].input, QByteArray("alice\nLAB\npa55 w0rd\n"));
    EXPECT_EQ(runner.calls[1].arguments, (QStringList{QStringLiteral("info"), QStringLiteral("smb://srv/docs")}));
    // Other processes on the machine can see a program's arguments, so the password may not appear
    // in those of either run.
    for (const ScriptedRunner::Call& call : runner.calls) {
        EXPECT_FALSE(call.arguments.join(QLatin1Char(' ')).contains(QLatin1String("pa55")));
    }
    ASSERT_EQ(shares.mapped().size(), 1);
    EXPECT_EQ(shares.mapped()[0].name, QStringLiteral("Z:"));
    EXPECT_EQ(shares.mapped()[0].remote, QStringLiteral("//srv/docs"));
    EXPECT_EQ(shares.mapped()[0].localPath, result.localPath);
}

TEST_F(LinuxShares, AMountedShareIsAlreadyConnectedAndFailuresCarryTheToolsText)
{
    // gio exits with an error here, yet the share is usable, so this text alone leads on to "gio
    // info" for the folder and to a status of its own.
    runner.replies << fails("gio: smb://srv/docs/: Location is already mounted\n") << ok(gioInfo);
    NetworkShareResult result = shares.map(login, QStringLiteral("//srv/docs"), QStringLiteral("Z:"));
    EXPECT_EQ(result.status, NetworkShareResult::AlreadyMounted);
    EXPECT_EQ(result.localPath, QStringLiteral("/run/user/1000/gvfs/smb-share:server=srv,share=docs"));

    // Each row lists the replies for one attempt. A default ToolRun stands for a tool that did not
    // start, and the missing backend is recognised with either form of apostrophe. In the last row
    // both runs succeed, but the mapping still fails because no folder is named.
    const struct {
        const char* name;
        QList<ToolRun> replies;
        const char* error;
    } cases[] = {
        {"refused login", {fails("gio: smb://srv/other/: Permission denied\n")}, "Permission denied"},
        {"no smb backend", {fails("gio: smb://srv/other/: volume doesn\xe2\x80\x99t implement mount\n")},
         "Mapping SMB shares needs the GVFS backends (package gvfs-backends)."},
        {"no backend, plain quote", {fails("gio: smb://srv/other/: volume doesn't implement mount\n")},
         "Mapping SMB shares needs the GVFS backends (package gvfs-backends)."},
        {"gio does not start", {ToolRun{}}, "gio could not be started."},
        {"no answer", {ToolRun{true, true, -1, {}, {}}}, "The server did not answer in time."},
        {"mounted without a folder", {ok(), ok("uri: smb://srv/other\n")},
         "The share is mounted but has no local folder: GVFS's FUSE bridge (package gvfs-fuse) is not running."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner.replies = c.replies;
        // Y: is used because Z: still holds the share mapped above and would be refused before a
        // tool ran.
        result = shares.map(login, QStringLiteral("//srv/other"), QStringLiteral("Y:"));
        EXPECT_TRUE(result.failed());
        if (*c.error)
            EXPECT_EQ(result.error, QString::fromUtf8(c.error));
        else
            EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_EQ(shares.mapped().size(), 1) << "failed mappings leave no name behind";
}

TEST_F(LinuxShares, MissingPiecesGiveAClearErrorWithoutRunningAnything)
{
    // Each row takes one thing away from a complete desktop. The last one switches to the root
    // way, where cifs in the kernel is not enough without mount.cifs.
    const struct {
        const char* name;
        std::function<void(ShareEnvironment&)> change;
        const char* error;
    } cases[] = {
        {"no gio", [](ShareEnvironment& m) { m.gio.clear(); },
         "Mapping network shares needs the gio tool (package libglib2.0-bin)."},
        {"no D-Bus session", [](ShareEnvironment& m) { m.dbusSession = false; },
         "Mapping network shares needs a D-Bus session: start the program in a desktop session."},
        {"no gvfs-backends", [](ShareEnvironment& m) { m.smbBackend = false; },
         "Mapping SMB shares needs the GVFS backends (package gvfs-backends)."},
        {"no gvfs-fuse", [](ShareEnvironment& m) { m.fuse = false; },
         "Mapped shares are reached as folders through GVFS's FUSE bridge (package gvfs-fuse), which is missing."},
        {"root without cifs-utils",
         [](ShareEnvironment& m) {
             m.root = true;
             m.kernelCifs = true;
         },
         "Mounting SMB shares as root needs mount.cifs (package cifs-utils)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a complete machine each time, or the pieces removed by earlier rows would
        // add up and the wrong error would come first.
        machine = desktop();
        c.change(machine);
        const NetworkShareResult result = shares.map(login, QStringLiteral("//srv/docs"), QStringLiteral("Z:"));
        EXPECT_TRUE(result.failed());
        EXPECT_EQ(result.error, QString::fromUtf8(c.error));
    }
    machine = desktop();
    EXPECT_TRUE(shares.map(login, QStringLiteral("//srv"), QStringLiteral("Z:")).failed()) << "no share named";
    const QString longPassword(255, QLatin1Char('p'));
    EXPECT_TRUE(shares.map({QStringLiteral("a"), QString(), longPassword}, QStringLiteral("//srv/docs"),
                           QStringLiteral("Z:"))
                    .failed())
        << "gio would cut it and hand the rest to the next question";
    // Covers all the refusals above: tools, session, path and password length are checked before
    // the first program is started.
    EXPECT_TRUE(runner.calls.isEmpty());
}

TEST_F(LinuxShares, ANameKeepsItsShareUntilCancelled)
{
    runner.replies << ok() << ok(gioInfo);
    ASSERT_FALSE(shares.map(login, QStringLiteral("//srv/docs"), QStringLiteral("Z:")).failed());
    // "z:" is the same name as "Z:". The number of calls stays at the two runs of the first
    // mapping, so the clash is found without asking gio.
    const NetworkShareResult other = shares.map(login, QStringLiteral("//srv/other"), QStringLiteral("z:"));
    EXPECT_TRUE(other.failed());
    EXPECT_EQ(other.error, QStringLiteral("Z: is already connected to //srv/docs."));
    EXPECT_EQ(runner.calls.size(), 2);

    NetworkShareResult cancelled = shares.cancel(QStringLiteral("Q:"));
    EXPECT_TRUE(cancelled.failed());
    EXPECT_EQ(cancelled.error, QStringLiteral("This network connection does not exist."));

    // A failed unmount must not drop the entry, since the share is still mounted and a later
    // cancel needs to find it.
    runner.replies << fails("gio: smb://srv/docs: The specified location is busy\n");
    EXPECT_TRUE(shares.cancel(QStringLiteral("Z:")).failed());
    EXPECT_EQ(shares.mapped().size(), 1) << "a share still mounted keeps its name";

    // No reply is queued, so the runner reports success. The entry kept after the failed attempt
    // supplies the URL for "gio mount -u".
    cancelled = shares.cancel(QStringLiteral("z:"));
    EXPECT_FALSE(cancelled.failed()) << cancelled.error.toStdString();
    EXPECT_EQ(runner.calls.last().arguments,
              (QStringList{QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("smb://srv/docs")}));
    EXPECT_TRUE(shares.mapped().isEmpty());
}

TEST_F(LinuxShares, RootMountsCifsWithACredentialsFileOnlyItsOwnerReads)
{
    QTemporaryDir mounts;
    ASSERT_TRUE(mounts.isValid());
    machine.root = true;
    machine.kernelCifs = true;
    machine.mountCifs = QStringLiteral("/usr/sbin/mount.cifs");
    // The mount folder is created below this path, so a temporary directory keeps the test away
    // from the system's own folders.
    machine.cifsMountRoot = mounts.path();
    QString credentials;
    QByteArray heldThere;
    QFile::Permissions mode;
    // The credentials file exists only while mount runs, so its place, mode and content have to be
    // picked up from inside the run.
    runner.onRun = [&](const QString&, const QStringList& arguments) {
        // umount is called without -o, so its run returns here and leaves the values taken from
        // mount alone.
        const int at = arguments.indexOf(QStringLiteral("-o"));
        if (at < 0 || !arguments.value(at + 1).startsWith(QLatin1String("credentials=")))
            return;
        // 12 is the length of "credentials=", so what remains is the path of the file.
        credentials = arguments.value(at + 1).mid(12);
        QFile file(credentials);
        mode = file.permissions();
        if (file.open(QIODevice::ReadOnly))
            heldThere = file.readAll();
    };
    const NetworkShareResult result = shares.map(login, QStringLiteral("//srv/docs"), QStringLiteral("Z:"));
    ASSERT_FALSE(result.failed()) << result.error.toStdString();
    EXPECT_EQ(result.localPath, mounts.filePath(QStringLiteral("Z")));
    EXPECT_TRUE(QFileInfo(result.localPath).isDir());
    // A single run is enough: the folder was chosen here and not by GVFS, so there is no "gio
    // info" to ask for it.
    ASSERT_EQ(runner.calls.size(), 1);
    EXPECT_EQ(runner.calls[0].program, machine.mount);
    EXPECT_EQ(runner.calls[0].arguments,
              (QStringList{QStringLiteral("-t"), QStringLiteral("cifs"), QStringLiteral("-o"),
                           QStringLiteral("credentials=") + credentials, QStringLiteral("//srv/docs"),
                           result.localPath}));
    // Each value reaches to the end of its line, which is why the space in the password needs no
    // quotes.
    EXPECT_EQ(heldThere, QByteArray("username=alice\npassword=pa55 w0rd\ndomain=LAB\n"));
    // On Unix Qt reports the owner's rights a second time as those of the current user, so these
    // four flags mean read and write for the owner and nothing for group or others.
    EXPECT_EQ(mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_FALSE(QFileInfo::exists(credentials)) << "the login file is gone once mount has read it";

    runner.replies << ok();
    EXPECT_FALSE(shares.cancel(QStringLiteral("Z:")).failed());
    EXPECT_EQ(runner.calls.last().program, machine.umount);
    EXPECT_EQ(runner.calls.last().arguments, QStringList{result.localPath});
    // Cancelling removes the folder that mapping had made, not just the mount.
    EXPECT_FALSE(QFileInfo::exists(result.localPath));

    // Z: is free again after the cancel, so this attempt does reach mount. The folder has to exist
    // before mount runs and must be removed again once mount fails.
    runner.replies << fails("mount error(13): Permission denied\n", 32);
    const NetworkShareResult refused = shares.map(login, QStringLiteral("//srv/docs"), QStringLiteral("Z:"));
    EXPECT_EQ(refused.error, QStringLiteral("mount error(13): Permission denied"));
    EXPECT_FALSE(QFileInfo::exists(mounts.filePath(QStringLiteral("Z")))) << "no empty mount folder is left";
}

TEST_F(LinuxShares, BrowsingListsServersAndTheirDiskShares)
{
    // The first reply is for avahi-browse and the second for smbclient; listServers and listShares
    // start one tool each.
    runner.replies << ok("=;eth0;IPv4;FILESRV;SMB file sharing;local;filesrv.local;192.168.1.5;445;\n")
                   << ok("Disk|docs|\nIPC|IPC$|IPC Service\n");
    const NetworkServerList servers = shares.listServers();
    EXPECT_FALSE(servers.failed);
    EXPECT_EQ(servers.servers, QStringList{QStringLiteral("filesrv.local")});
    EXPECT_EQ(runner.calls[0].arguments, (QStringList{QStringLiteral("-p"), QStringLiteral("-r"), QStringLiteral("-t"),
                                                      QStringLiteral("_smb._tcp")}));
    const NetworkShareList offered = shares.listShares(QStringLiteral("filesrv.local"));
    EXPECT_FALSE(offered.failed);
    ASSERT_EQ(offered.shares.size(), 1);
    EXPECT_EQ(offered.shares[0].remote, QStringLiteral("//filesrv.local/docs"));
    EXPECT_EQ(runner.calls[1].arguments, (QStringList{QStringLiteral("-g"), QStringLiteral("-N"), QStringLiteral("-L"),
                                                      QStringLiteral("//filesrv.local")}));

    // Success with no output is an empty network. The next reply differs in its exit code and
    // error text, and only that counts as a failure.
    runner.replies << ok();
    const NetworkServerList quiet = shares.listServers();
    EXPECT_FALSE(quiet.failed) << "a network without servers is no error";
    EXPECT_TRUE(quiet.servers.isEmpty());

    runner.replies << fails("Failed to create client object: Daemon not running\n", 1);
    const NetworkServerList down = shares.listServers();
    EXPECT_TRUE(down.failed);
    EXPECT_EQ(down.error, QStringLiteral("Failed to create client object: Daemon not running"));

    runner.replies << fails("session setup failed: NT_STATUS_ACCESS_DENIED\n", 1);
    EXPECT_EQ(shares.listShares(QStringLiteral("filesrv.local")).error,
              QStringLiteral("session setup failed: NT_STATUS_ACCESS_DENIED"));

    // Remembered so that the refusals below can be shown to start nothing.
    const int runs = runner.calls.size();
    EXPECT_TRUE(shares.listShares(QStringLiteral("-U evil")).failed) << "no option smuggled in as a server";
    // The environment is read again on each call, so removing the tool shows at once in canBrowse
    // and in the error of listServers.
    machine.avahiBrowse.clear();
    EXPECT_FALSE(shares.canBrowse());
    EXPECT_EQ(shares.listServers().error,
              QStringLiteral("Browsing the network needs avahi-browse (package avahi-utils)."));
    EXPECT_EQ(runner.calls.size(), runs);
}

TEST(ToolRunner, AnswersQuestionsOnTheInputAndNeverWaitsForever)
{
    ProcessToolRunner runner;
    const QString sh = QStringLiteral("/bin/sh");
    // A tool that asks two questions, as gio mount does, without line ends.
    const QString asking = QStringLiteral("printf 'User [x]: '; read u; printf 'Password: '; read p; "
                                          "echo \"got $u/$p\"; echo oops >&2; exit 3");
    GioLoginAnswerer answerer(NetworkLogin{QStringLiteral("alice"), QString(), QStringLiteral("pw")});
    // The lambda refers to answerer instead of copying it, because the answerer keeps track of
    // what it has answered from one call to the next.
    ToolRun run = runner.run(sh, {QStringLiteral("-c"), asking},
                             [&answerer](const QByteArray& out, bool* close) { return answerer(out, close); }, 10000);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3);
    // Only the end is compared: the two questions have no line end and stand before this text in
    // the same output.
    EXPECT_TRUE(run.out.endsWith("got alice/pw\n")) << run.out.constData();
    EXPECT_EQ(run.err, QByteArray("oops\n"));

    // A question asked again gets no answer: the input ends and the tool gives up.
    const QString repeating = QStringLiteral("while true; do printf 'Password: '; read p || exit 5; done");
    GioLoginAnswerer once(NetworkLogin{QString(), QString(), QStringLiteral("wrong")});
    // The wrong password is written once. At the second question the input is closed, read fails
    // and the shell leaves with 5; a runner that kept it open would wait until the time limit.
    run = runner.run(sh, {QStringLiteral("-c"), repeating},
                     [&once](const QByteArray& out, bool* close) { return once(out, close); }, 10000);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 5);

    // Without an answerer the input is closed at once; a tool that hangs is stopped.
    run = runner.run(sh, {QStringLiteral("-c"), QStringLiteral("read x || exit 4")}, PromptAnswerer(), 10000);
    // Exit code 4 shows that read met the end of the input at once instead of waiting for the
    // limit.
    EXPECT_EQ(run.exitCode, 4);
    // The limit is in milliseconds, far below the 30 seconds of sleep. exec puts sleep in the
    // place of the shell, so the process that is stopped is the one that hangs.
    run = runner.run(sh, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}, PromptAnswerer(), 300);
    EXPECT_TRUE(run.timedOut);
    // A program that does not exist is reported through started, which lets a caller tell it from
    // a tool that ran and failed.
    EXPECT_FALSE(runner.run(QStringLiteral("/nonexistent/tool"), {}, PromptAnswerer(), 1000).started);
}
