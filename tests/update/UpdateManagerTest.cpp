/*
 * Runs the update manager against a local https server, from the version query to a downloaded
 * setup program, and checks what it reports and what stays on disk. The fixture starts a server
 * for each test and writes its address and key to the settings. A test scripts the server's
 * answers, then passes run() a function that starts one request; run() gathers the signals until
 * the manager has deleted itself. The last two tests need no server and check signatures and file
 * names directly.
 */
#include "FakeUpdateServer.h"
#include "QVarnuSettings.h"
#include "UpdateFiles.h"
#include "UpdateSignature.h"
#include "UpdateTestSupport.h"
#include "VarnuUpdateManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace Update;

namespace {

// Serves both as the path on the server and as the end of the announced address; its last part
// becomes the name of the kept file.
const QString kSetupPath = QStringLiteral("/files/setup-26.0.3.run");

// What one manager said before it deleted itself.
struct Outcome {
    QStringList latest;
    QStringList info;
    QStringList downloaded;
    QStringList failed;
    QList<qint64> progress;
    // Stays false when the manager was still alive at the end of the wait.
    bool ended = false;
};

}

class UpdateManagerTest : public UpdateFolderTest {
protected:
    void SetUp() override
    {
        UpdateFolderTest::SetUp();
        // A new server has no answers and an empty request list. Its port is chosen anew, so the
        // settings can be written only after it listens.
        server = std::make_unique<FakeUpdateServer>();
        TOOLKIT_REQUIRE(server->ready(), server->problem().toStdString());
        setService(server->origin(), server->publicKey(), 5);
    }

    // Writes all three values each time, so nothing is carried over from an earlier case. An empty
    // address turns updates off, and an empty key makes downloads refused. The timeout is in
    // seconds.
    void setService(const QString& address, const QString& key, int timeout)
    {
        QVarnuSettings service(QStringLiteral("Service"));
        service.setValue(QStringLiteral("Server"), address);
        service.setValue(QStringLiteral("PublicKey"), key);
        service.setValue(QStringLiteral("TimeoutSeconds"), timeout);
    }

    // Connects every signal, runs start and waits until the manager is gone.
    Outcome run(const std::function<bool(VarnuUpdateManager*)>& start, bool* started = nullptr)
    {
        Outcome out;
        auto* manager = new VarnuUpdateManager;
        // Becomes null when the manager is deleted, which is how the end of a request is noticed.
        QPointer<VarnuUpdateManager> alive(manager);
        // The signals are connected before start() is called, so a refusal reported from within
        // start() is recorded too.
        QObject::connect(manager, &VarnuUpdateManager::LatestVersion, [&](const QString& v) { out.latest << v; });
        QObject::connect(manager, &VarnuUpdateManager::DownloadInfo, [&](const QString& v) { out.info << v; });
        QObject::connect(manager, &VarnuUpdateManager::UpdateDownloaded, [&](const QString& v) { out.downloaded << v; });
        QObject::connect(manager, &VarnuUpdateManager::RequestFailed, [&](const QString& v) { out.failed << v; });
        QObject::connect(manager, &VarnuUpdateManager::UpdateProgress, [&](qint64 n) { out.progress << n; });
        const bool ok = start(manager);
        if (started)
            *started = ok;
        // Waiting has to turn the event loop, because the server answers on this same thread. The
        // limit is well above the 5 seconds SetUp() sets as request timeout, so a timeout of the
        // manager's own shows up as a failure and not as a missing end.
        out.ended = QTest::qWaitFor([&] { return alive.isNull(); }, 15000);
        return out;
    }

    QString queryUrl(const QString& version)
    {
        // The text goes into the ver field of the query: a version number when asking for the
        // latest version, or a code such as "full" when asking for the download.
        return updateQueryUrl(server->origin(), version, nullptr).toString();
    }

    // The setup program and its signature on the server; info announces size.
    UpdateDownloadInfo serveSetup(const QByteArray& data, qint64 size = -1)
    {
        // Both answers are replaced on each call, which undoes what an earlier case did to them.
        server->answerText(kSetupPath, data);
        server->answerText(kSetupPath + QStringLiteral(".sig"), server->sign(data));
        UpdateDownloadInfo info;
        // The fields are size, address, title and notes, parted by bars. A negative size stands
        // for the true one; another value lets the announcement disagree with the body.
        const QString text = QStringLiteral("%1|%2%3|Fixes|<b>notes</b>")
                                 .arg(size < 0 ? data.size() : size)
                                 .arg(server->origin(), kSetupPath);
        EXPECT_TRUE(parseDownloadInfo(text, &info, nullptr));
        return info;
    }

    std::unique_ptr<FakeUpdateServer> server;
};

TEST_F(UpdateManagerTest, LatestVersionTableAndCallback)
{
    // A version counts as major * 1000 + minor * 100 + patch, so 25.9.99 is 25999 and stays below
    // the running 26002, although its last part is the larger. Equal versions are not newer, and a
    // line end after the text is ignored.
    const struct {
        QList<QByteArray> pieces;
        bool newer;
        int number;
    } cases[] = {{{"26.0.3"}, true, 26003},
                 {{"26.0.2"}, false, 26002},
                 {{"25.9.99"}, false, 25999},
                 // Two pieces make one answer, read when the reply has finished.
                 {{"26", ".0.3"}, true, 26003},
                 {{"26.0.3\r\n"}, true, 26003}};
    for (const auto& c : cases) {
        FakeAnswer a;
        a.pieces = c.pieces;
        // The pause makes the second piece arrive well after the first, so an answer read too
        // early would be just "26".
        a.pauseMs = 150;
        server->answer(QStringLiteral("/act/update.aspx"), a);
        QList<QPair<bool, int>> calls;
        const Outcome out = run([&](VarnuUpdateManager* m) {
            // This is the number the answer is compared with.
            m->setCurrentVersion(productVersion());
            m->setCallback([&](bool newer, int n) { calls.append({newer, n}); });
            // The manager's signal is wired to its own slot here; the callback is then expected
            // exactly once for each answer.
            QObject::connect(m, &VarnuUpdateManager::LatestVersion, m, &VarnuUpdateManager::GotLatestVersion);
            return m->requestLatestVersion(queryUrl(QString::number(productVersion())));
        });
        ASSERT_TRUE(out.ended);
        EXPECT_EQ(out.latest.size(), 1) << c.pieces.join("+").constData();
        // Has to stop the test on failure, since first() must not be called on an empty list.
        ASSERT_EQ(calls.size(), 1) << c.pieces.join("+").constData();
        EXPECT_EQ(calls.first(), qMakePair(c.newer, c.number)) << c.pieces.join("+").constData();
    }
    // The query carries the program's numbers.
    const QUrlQuery query(QUrl(server->requests().last()));
    EXPECT_EQ(QUrl(server->requests().last()).path(), QStringLiteral("/act/update.aspx"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pid")), QStringLiteral("6"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("ver")), QStringLiteral("26002"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("os")), QStringLiteral("0"));
}

TEST_F(UpdateManagerTest, CheckLatestVersionUsesTheServerSetting)
{
    // "26.1" has no patch part and counts as 26 * 1000 + 1 * 100 = 26100.
    server->answerText(QStringLiteral("/act/update.aspx"), "26.1");
    QList<QPair<bool, int>> calls;
    ASSERT_TRUE(checkLatestVersion([&](bool newer, int n) { calls.append({newer, n}); }));
    // The manager is out of reach here, so the wait is for the callback and not for its deletion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.isEmpty(); }, 10000));
    EXPECT_EQ(calls.first(), qMakePair(true, 26100));

    // Empty server: updates are off, nothing is asked.
    setService(QString(), server->publicKey(), 5);
    const int asked = server->requests().size();
    EXPECT_FALSE(checkLatestVersion([&](bool, int) { calls.append({false, -1}); }));
    // Gives a request sent by mistake time to reach the server before the counts are compared.
    QTest::qWait(50);
    EXPECT_EQ(server->requests().size(), asked);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(UpdateManagerTest, TextAnswersRefused)
{
    // The header promises 10 bytes that never come and the connection stays open, so only the
    // manager's timeout can end this request.
    FakeAnswer stall;
    stall.stall = true;
    stall.announcedLength = 10;
    FakeAnswer shortBody;
    // The connection closes after 4 of the 40 announced bytes.
    shortBody.pieces = {"26.0"};
    shortBody.announcedLength = 40;
    const struct {
        const char* name;
        FakeAnswer answer;
        // Selects the request: true asks for the download info, false for the latest version. The
        // same bytes could be judged differently by the two.
        bool info;
        // A part of the expected failure text. It ties each case to its own reason, so a refusal
        // for another cause does not pass.
        const char* message;
    } cases[] = {
        {"404", FakeAnswer{404, {"missing"}, 0, -1, false}, false, "404"},
        {"error page", FakeAnswer{200, {"<html>error</html>"}, 0, -1, false}, false, "is not a version"},
        {"too long", FakeAnswer{200, {QByteArray(200, '1')}, 0, -1, false}, false, "longer than"},
        {"version past 16 bits", FakeAnswer{200, {"66.0.0"}, 0, -1, false}, false, "is not a version"},
        {"truncated body", shortBody, false, "failed"},
        {"stalled", stall, false, "within 1 seconds"},
        {"info with three fields", FakeAnswer{200, {"12|https://h/a.run|t"}, 0, -1, false}, true, "3 fields"},
        {"info over http", FakeAnswer{200, {"12|http://h/a.run|t|n"}, 0, -1, false}, true, "https"},
        {"info with a space in the name", FakeAnswer{200, {"12|https://h/set%20up.run|t|n"}, 0, -1, false}, true,
         "not allowed"},
        {"info naming a folder", FakeAnswer{200, {"12|https://h/files/|t|n"}, 0, -1, false}, true, "not allowed"},
        {"info with size 0", FakeAnswer{200, {"0|https://h/a.run|t|n"}, 0, -1, false}, true, "outside"},
        {"info with a huge size", FakeAnswer{200, {"99999999999|https://h/a.run|t|n"}, 0, -1, false}, true,
         "outside"},
        {"info with a negative size", FakeAnswer{200, {"-5|https://h/a.run|t|n"}, 0, -1, false}, true,
         "not a number"},
    };
    // One second keeps the stalled case short, and its message names this number.
    setService(server->origin(), server->publicKey(), 1);
    for (const auto& c : cases) {
        server->answer(QStringLiteral("/act/update.aspx"), c.answer);
        const Outcome out = run([&](VarnuUpdateManager* m) {
            return c.info ? m->requestDownloadInfo(queryUrl(QStringLiteral("full")))
                          : m->requestLatestVersion(queryUrl(QStringLiteral("26002")));
        });
        ASSERT_TRUE(out.ended) << c.name;
        EXPECT_TRUE(out.latest.isEmpty() && out.info.isEmpty()) << c.name;
        // Exactly one failure: a request must neither end silently nor report the same trouble
        // twice.
        ASSERT_EQ(out.failed.size(), 1) << c.name;
        EXPECT_TRUE(out.failed.first().contains(QLatin1String(c.message))) << c.name << ": "
                                                                          << qPrintable(out.failed.first());
    }
}

TEST_F(UpdateManagerTest, DownloadInfoInPiecesIsOneText)
{
    FakeAnswer a;
    // The cut falls inside the address, so neither piece could be parsed alone. The bar within the
    // notes belongs to them, because only the first three bars part fields.
    a.pieces = {"1234|https://h.example/setup", ".run|Title|<p>a|b</p>"};
    a.pauseMs = 150;
    server->answer(QStringLiteral("/act/update.aspx"), a);
    const Outcome out = run([&](VarnuUpdateManager* m) { return m->requestDownloadInfo(queryUrl("full")); });
    ASSERT_EQ(out.info.size(), 1);
    UpdateDownloadInfo info;
    ASSERT_TRUE(parseDownloadInfo(out.info.first(), &info, nullptr));
    EXPECT_EQ(info.size, 1234);
    EXPECT_EQ(info.fileName, QStringLiteral("setup.run"));
    EXPECT_EQ(info.title, QStringLiteral("Title"));
    EXPECT_EQ(info.notes, QStringLiteral("<p>a|b</p>"));
}

TEST_F(UpdateManagerTest, QueryAddressOnlyFromAnHttpsServerSetting)
{
    QString why;
    EXPECT_TRUE(updateQueryUrl(QString(), QStringLiteral("1"), &why).isEmpty());
    EXPECT_TRUE(why.contains(QLatin1String("Updates are off")));
    // In turn: two schemes other than https, a user name with password, a path of its own, and no
    // scheme at all.
    for (const char* bad : {"http://updates.example", "ftp://updates.example", "https://user:pw@updates.example",
                            "https://updates.example/other/path", "updates.example"})
        EXPECT_TRUE(updateQueryUrl(QString::fromLatin1(bad), QStringLiteral("1"), &why).isEmpty()) << bad;
    EXPECT_EQ(updateQueryUrl(QStringLiteral("https://updates.example"), QStringLiteral("full"), nullptr).toString(),
              QStringLiteral("https://updates.example/act/update.aspx?pid=6&ver=full&os=0"));
}

TEST_F(UpdateManagerTest, DownloadKeptOnlyWhenWholeAndSigned)
{
    // The script head is 17 bytes, so the whole is 300017. That is far more than one TLS record of
    // 16 KB holds, so the body has to be put together from many.
    const QByteArray data = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(300000, 'x');
    const UpdateDownloadInfo info = serveSetup(data);
    const Outcome out = run([&](VarnuUpdateManager* m) { return m->requestDownload(info, QStringLiteral("26.0.3")); });
    ASSERT_TRUE(out.ended);
    ASSERT_TRUE(out.failed.isEmpty()) << qPrintable(out.failed.value(0));
    const QString kept = setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("setup-26.0.3.run"));
    ASSERT_EQ(out.downloaded, QStringList{kept});
    EXPECT_TRUE(kept.startsWith(path(QStringLiteral("data")))) << qPrintable(kept);
    // Progress counts bytes received, so the last report equals the full size.
    EXPECT_EQ(out.progress.last(), data.size());
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), data);
    // The partial file must be gone once the download has its final name.
    EXPECT_FALSE(QFile::exists(kept + QStringLiteral(".part")));

    // Checked again before a run: as kept, changed afterwards, or not from the update folder.
    QString why;
    EXPECT_TRUE(checkSetupProgram(kept, &why)) << qPrintable(why);
    const QString outside = path(QStringLiteral("setup-26.0.3.run"));
    // The signature is copied along with the program, so the copy differs from the kept one only
    // in its place.
    QFile::copy(kept, outside);
    QFile::copy(kept + QStringLiteral(".sig"), outside + QStringLiteral(".sig"));
    EXPECT_FALSE(checkSetupProgram(outside, &why));
    EXPECT_TRUE(why.contains(QLatin1String("not in the update folder"))) << qPrintable(why);
    // The link lies in the update folder and leads to the accepted file, yet it is refused.
    QFile::link(kept, setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("link.run")));
    EXPECT_FALSE(checkSetupProgram(setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("link.run")), &why));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Offset 20 lies past the 17-byte head, among the x bytes. Overwriting one of them leaves the
    // size as it was, so only the signature can reveal the change.
    file.seek(20);
    file.write("y");
    file.close();
    EXPECT_FALSE(checkSetupProgram(kept, &why));
    EXPECT_TRUE(why.contains(QLatin1String("does not match"))) << qPrintable(why);
    // No key, no run.
    setService(server->origin(), QString(), 5);
    EXPECT_FALSE(checkSetupProgram(kept, &why));
}

TEST_F(UpdateManagerTest, DownloadRefusals)
{
    const QByteArray data(5000, 'd');
    // Made once before the loop, as each call starts openssl twice.
    const QString other = server->otherPublicKey();
    struct Case {
        const char* name;
        // Runs after the good set-up has been restored and spoils one thing, either on the server,
        // in the settings or in the info itself.
        std::function<void(UpdateDownloadInfo&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"file missing", [&](UpdateDownloadInfo&) { server->answerText(kSetupPath, "gone", 404); }, "404"},
        {"announced larger", [&](UpdateDownloadInfo& i) { i.size = data.size() + 1; }, "ended after 5000 of 5001"},
        {"announced smaller", [&](UpdateDownloadInfo& i) { i.size = data.size() - 1; }, "more than the announced"},
        {"truncated body",
         [&](UpdateDownloadInfo&) {
             // Here the HTTP body is shorter than its own Content-Length: 3000 bytes of 5000. In
             // "announced larger" the reply is complete and only the size in the info is off by
             // one.
             FakeAnswer a;
             a.pieces = {data.left(3000)};
             a.announcedLength = data.size();
             server->answer(kSetupPath, a);
         },
         "failed"},
        {"bad signature",
         [&](UpdateDownloadInfo&) { server->answerText(kSetupPath + ".sig", server->sign("something else")); },
         "does not match"},
        {"short signature", [&](UpdateDownloadInfo&) { server->answerText(kSetupPath + ".sig", "abc"); },
         "3 bytes long"},
        {"signature missing", [&](UpdateDownloadInfo&) { server->answerText(kSetupPath + ".sig", "", 404); }, "404"},
        {"other key", [&](UpdateDownloadInfo&) { setService(server->origin(), other, 5); }, "does not match"},
        {"no key", [&](UpdateDownloadInfo&) { setService(server->origin(), QString(), 5); }, "No public key"},
        {"not ed25519 key",
         [&](UpdateDownloadInfo&) { setService(server->origin(), QStringLiteral("AAECAwQ="), 5); },
         "not an Ed25519 key"},
        {"http address", [&](UpdateDownloadInfo& i) { i.address.setScheme(QStringLiteral("http")); }, "https only"},
    };
    for (const Case& c : cases) {
        // The order matters: good answers and settings first, then the change. Otherwise the key
        // set by one case would still be in force in the next.
        UpdateDownloadInfo info = serveSetup(data);
        setService(server->origin(), server->publicKey(), 5);
        c.arrange(info);
        // Counted after the arranging and just before the run, so that a difference can come only
        // from this request.
        const int asked = server->requests().size();
        const Outcome out = run([&](VarnuUpdateManager* m) { return m->requestDownload(info, QStringLiteral("26.0.3")); });
        ASSERT_TRUE(out.ended) << c.name;
        EXPECT_TRUE(out.downloaded.isEmpty()) << c.name;
        ASSERT_EQ(out.failed.size(), 1) << c.name;
        EXPECT_TRUE(out.failed.first().contains(QLatin1String(c.message))) << c.name << ": "
                                                                          << qPrintable(out.failed.first());
        if (QLatin1String(c.name) == QLatin1String("no key")) {
            EXPECT_EQ(server->requests().size(), asked) << "nothing is fetched without a key";
        }
        // Nothing is left behind to be run.
        const QDir folder(QFileInfo(setupPathFor(QStringLiteral("26.0.3"), QStringLiteral("x"))).absolutePath());
        // Lists the files of the version's folder whatever their names, so a leftover partial
        // download or signature would show as well. A folder that was never made also gives an
        // empty list.
        EXPECT_TRUE(folder.entryList(QDir::Files).isEmpty()) << c.name << ": "
                                                             << qPrintable(folder.entryList(QDir::Files).join(' '));
    }
}

TEST(UpdateSignature, RawAndDerKeysAndBadInput)
{
    // RFC 8032 test 1: the empty message.
    const QByteArray rawKey =
        QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
        "e24655141438e7a100b");
    // The key is passed as base64, the form in which the settings hold it.
    const QString key = QString::fromLatin1(rawKey.toBase64());
    QString why;
    EXPECT_TRUE(verifySignature(QByteArray(), signature, key, &why)) << qPrintable(why);
    EXPECT_FALSE(verifySignature(QByteArray("x"), signature, key, &why));
    QByteArray flipped = signature;
    // A single changed bit in the signature has to be enough for a refusal.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(verifySignature(QByteArray(), flipped, key, &why));
    // An Ed25519 signature is 64 bytes long; this one lacks the last.
    EXPECT_FALSE(verifySignature(QByteArray(), signature.left(63), key, &why));
    EXPECT_FALSE(verifySignature(QByteArray(), signature, QStringLiteral("not base64 !"), &why));
    EXPECT_FALSE(verifySignature(QByteArray(), signature, QString(), &why));
    EXPECT_TRUE(why.contains(QLatin1String("No public key")));
    // The same key in its DER form.
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") + rawKey;
    // The 12-byte prefix and the 32 raw bytes make the form FakeUpdateServer::publicKey() returns.
    // Both forms must name the same key.
    EXPECT_TRUE(verifySignature(QByteArray(), signature, QString::fromLatin1(der.toBase64()), &why));
}

TEST(UpdateFiles, SafeNames)
{
    for (const char* good : {"setup.run", "Setup_26.0.3-x64.exe", "a"})
        EXPECT_TRUE(isSafeSetupFileName(QString::fromLatin1(good))) << good;
    // The names are read as UTF-8 because one holds a letter outside ASCII, which must reach the
    // check as that one letter.
    for (const char* bad : {"", ".", "..", "a b", "a/b", "..\\x", "näme", "x;rm", "a\nb"})
        EXPECT_FALSE(isSafeSetupFileName(QString::fromUtf8(bad))) << bad;
    // The longest name accepted has 64 characters; the two lines test both sides of that limit.
    EXPECT_FALSE(isSafeSetupFileName(QString(65, QLatin1Char('a'))));
    EXPECT_TRUE(isSafeSetupFileName(QString(64, QLatin1Char('a'))));
}
