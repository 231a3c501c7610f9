/*
 * Exercises the Framework functions that map, record, list and cancel network shares, and the
 * start-up pass over the share elements in the settings. The first test hands
 * mapAutomaticNetworkDrives its own mapper and prompt, so it sees which elements are picked and
 * what becomes of the passwords. The ShareMapping tests run the functions over the platform's
 * FakeNetworkShares and then compare its counters and mappings, the thrown GenericError and the
 * log. Settings, log, share cache and fake are shared between tests, so what a test leaves in them
 * has to be taken out again.
 */
#include "NetworkMappings.h"

#include "FrameworkTestApplication.h"
#include "GenericError.h"
#include "LogLines.h"
#include "SettingsXml.h"

#include <QDomNodeList>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The arguments of one mapper call, kept so that a whole run compares as a list. domain comes last
// with a default, so expected rows may omit it: a null and an empty QString compare equal.
struct Mapped {
    QString user;
    QString password;
    QString netPath;
    QString localPath;
    QString domain = QString();
    // EXPECT_EQ on the lists relies on this; a field added to the struct but not here would never
    // make a test fail.
    bool operator==(const Mapped& other) const
    {
        return user == other.user && password == other.password && netPath == other.netPath
               && localPath == other.localPath && domain == other.domain;
    }
};

// automap is text rather than a bool so that a test can write values such as "yes". An empty user
// or password leaves its attribute out altogether, as in an element that never had a login.
void addShare(SettingsXmlElement network, const QString& automap, const QString& user, const QString& password,
              const QString& netPath, const QString& localPath)
{
    SettingsXmlElement share = network.appendChild(QStringLiteral("share"));
    share.writeAttribute(QStringLiteral("automap"), automap);
    if (!user.isEmpty())
        share.writeAttribute(QStringLiteral("username"), user);
    if (!password.isEmpty())
        share.writeAttribute(QStringLiteral("password"), password);
    share.writeAttribute(QStringLiteral("net-path"), netPath);
    share.writeAttribute(QStringLiteral("local-path"), localPath);
}

}

// The five elements cover a stored password with a domain, an automap of "yes", a typed password,
// no user name at all, and a prompt that is declined.
TEST(NetworkMappings, PasswordsStayOutOfTheSettingsFile)
{
    SettingsXml* settings = SettingsXml::instance();
    SettingsXmlElement network = settings->rootChild(QStringLiteral("network"));
    addShare(network, QStringLiteral("true"), QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("//srv/a"),
             QStringLiteral("x:"));
    // addShare takes no domain, so it is added to the newest element; this has to come before the
    // next addShare makes another one the last.
    network.children().last().writeAttribute(QStringLiteral("domain"), QStringLiteral("LAB"));
    addShare(network, QStringLiteral("yes"), QStringLiteral("w"), QString(), QStringLiteral("//srv/skip"),
             QStringLiteral("w:"));
    addShare(network, QStringLiteral("true"), QStringLiteral("v"), QString(), QStringLiteral("//srv/b"),
             QStringLiteral("y:"));
    addShare(network, QStringLiteral("true"), QString(), QString(), QStringLiteral("//srv/c"), QStringLiteral("z:"));
    addShare(network, QStringLiteral("true"), QStringLiteral("n"), QString(), QStringLiteral("//srv/d"),
             QStringLiteral("v:"));
    // Saved while the first element holds its password in memory, so the read of the file further
    // down would find it if saving wrote it out.
    settings->save();

    QList<Mapped> mapped;
    QStringList asked;
    // Notes the path before deciding, so a declined share counts as asked. Returning false plays a
    // user who cancels, and leaves *password untouched.
    const auto prompt = [&asked](const QString& netPath, const QString& user, QString* password) {
        asked << netPath;
        if (netPath == QLatin1String("//srv/d"))
            return false;
        *password = QStringLiteral("typed");
        return true;
    };
    // Records the call before it throws, so the refused //srv/c is still in mapped although it
    // must not be counted as a success.
    const auto mapper = [&mapped](const QString& user, const QString& domain, const QString& password,
                                  const QString& netPath, const QString& localPath) {
        mapped.append({user, password, netPath, localPath, domain});
        if (netPath == QLatin1String("//srv/c"))
            throw GenericError(QStringLiteral("Cannot connect to: //srv/c. refused"), 1);
    };

    // Of five elements, "yes" is skipped and //srv/d stops at its prompt, so the mapper is called
    // three times; //srv/c throws, which leaves 2. The exception must not escape the pass.
    EXPECT_EQ(Framework::mapAutomaticNetworkDrives(mapper, prompt), 2);
    const QList<Mapped> expected = {
        {QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("//srv/a"), QStringLiteral("x:"),
         QStringLiteral("LAB")},
        {QStringLiteral("v"), QStringLiteral("typed"), QStringLiteral("//srv/b"), QStringLiteral("y:")},
        {QString(), QString(), QStringLiteral("//srv/c"), QStringLiteral("z:")},
    };
    EXPECT_EQ(mapped, expected) << "an automap other than \"true\" and a declined password map nothing";
    // Neither //srv/a, which has a password, nor //srv/c, which has no user name to ask one for,
    // leads to a question.
    EXPECT_EQ(asked, QStringList({QStringLiteral("//srv/b"), QStringLiteral("//srv/d")}));

    QFile file(settings->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_FALSE(written.contains("secret"));
    EXPECT_FALSE(written.contains("typed"));
    // The attribute name is searched too, because an empty or encoded password would get past the
    // two checks on the values.
    EXPECT_FALSE(written.contains("password="));

    // Both lists are filled by reference from the lambdas, so without clearing them the second run
    // would be appended to the first.
    mapped.clear();
    asked.clear();
    Framework::mapAutomaticNetworkDrives(mapper, prompt);
    EXPECT_EQ(mapped.first().password, QStringLiteral("secret")) << "kept in memory for the run";
    EXPECT_EQ(asked, QStringList{QStringLiteral("//srv/d")}) << "a typed password is not asked for again";

    // The remembered passwords and the network element would outlive this test: forgetAll drops
    // the first, and removing the element and saving clears the second from memory and file.
    Framework::NetworkCredentials::forgetAll();
    settings->root().removeChild(network);
    settings->save();
}

namespace {

// The mapping functions over the test platform's fake network.
class ShareMapping : public ::testing::Test {
protected:
    // A freshly assigned fake resets its call counter, mappings and planned failures at once. The
    // log is cleared because tests compare its whole text or look at entry 0.
    void SetUp() override
    {
        shares() = Platform::FakeNetworkShares();
        ApplicationLog::instance()->clear();
    }
    // The share cache lives outside the fake and is cleared separately, or a name mapped in one
    // test could look taken in the next. The network element goes from the settings and from their
    // file.
    void TearDown() override
    {
        shares() = Platform::FakeNetworkShares();
        Framework::networkShareCache().clear();
        SettingsXml* settings = SettingsXml::instance();
        settings->root().removeChild(settings->rootChild(QStringLiteral("network")));
        settings->save();
    }
    // Returns a reference to the platform's own object, so a failure set here affects the next
    // Framework call and an assignment replaces the state in place.
    static Platform::FakeNetworkShares& shares() { return FrameworkTestApplication::instance()->platform().shares; }
    static QString log() { return TestLog::logLines().join(QLatin1Char('\n')); }
    // The error a call throws, or an empty one.
    static GenericError thrown(const std::function<void()>& call)
    {
        // Only GenericError is caught; another exception passes through to gtest and fails the
        // test there.
        try {
            call();
        } catch (const GenericError& error) {
            return error;
        }
        // Reached when nothing was thrown. Empty text with type -1 matches none of the expected
        // errors, whose types are 0 or 1, so a missing exception fails the comparison.
        return GenericError(QString(), -1);
    }
};

}

TEST_F(ShareMapping, TheDriveTextNamesTheMappingAndBadNamesAreRefused)
{
    const struct {
        const char* drive;
        const char* name;
    } names[] = {{"z", "Z:"}, {"Z:", "Z:"}, {"y:\\", "Y:"}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.drive);
        EXPECT_EQ(Framework::networkDriveName(QString::fromUtf8(c.drive)), QString::fromUtf8(c.name));
    }
    // The message quotes the name after upper-casing and adding the colon, so an empty drive shows
    // as a lone ":". The last row is a letter outside A to Z, which is refused even though it has
    // an upper case.
    const struct {
        const char* drive;
        const char* text;
    } refused[] = {
        {"1:", "Incorrect letter: 1: for mapping network resource"},
        {"", "Incorrect letter: : for mapping network resource"},
        {"\xc3\xa4:", "Incorrect letter: \xc3\x84: for mapping network resource"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.drive);
        const GenericError error = thrown([&] {
            Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/a"),
                                       QString::fromUtf8(c.drive));
        });
        EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(error.type(), 1);
    }
    // Still zero after all the refused names: the letter is checked before the platform is asked
    // to mount anything.
    EXPECT_EQ(shares().mapCalls, 0);
}

TEST_F(ShareMapping, AMappingIsLoggedWithItsFolderAndTheLoginReachesTheSeam)
{
    const QString path = Framework::mapNetworkShare(QStringLiteral("alice"), QStringLiteral("LAB"),
                                                    QStringLiteral("Pa55word"), QStringLiteral("//srv/a"),
                                                    QStringLiteral("z"));
    EXPECT_EQ(path, Platform::FakeNetworkShares::localPathOf(QStringLiteral("//srv/a")));
    EXPECT_EQ(shares().lastLogin.user, QStringLiteral("alice"));
    EXPECT_EQ(shares().lastLogin.domain, QStringLiteral("LAB")) << "the domain field is used";
    EXPECT_EQ(shares().lastLogin.password, QStringLiteral("Pa55word"));
    EXPECT_EQ(shares().mappings.value(0).name, QStringLiteral("Z:"));
    EXPECT_EQ(log(), QStringLiteral("Z: connected to: //srv/a [0]\n  The share is reached at %1 [0]").arg(path));
    // Only the low 16 bits are compared. 0x310 for a new connection against 0x340 below tells the
    // two kinds of log entry apart.
    EXPECT_EQ(ApplicationLog::instance()->topLevelAt(0)->flags() & 0xFFFF, 0x310u);

    // The same share again: GVFS has it mounted already; only a log line.
    ApplicationLog::instance()->clear();
    // The doubled backslashes are C++ escapes for \\srv\a, which has to count as the //srv/a
    // mapped above; seen as a different share, it would be refused because Z: is taken. Clearing
    // the log first makes entry 0 the one from this call.
    Framework::mapNetworkShare(QStringLiteral("alice"), QString(), QStringLiteral("Pa55word"),
                               QStringLiteral("\\\\srv\\a"), QStringLiteral("Z:"));
    EXPECT_TRUE(log().startsWith(QLatin1String("Z: is already connected [1]"))) << log().toStdString();
    EXPECT_EQ(ApplicationLog::instance()->topLevelAt(0)->flags() & 0xFFFF, 0x340u);
    EXPECT_FALSE(log().contains(QLatin1String("Pa55word")));
}

TEST_F(ShareMapping, ANameMappedToAnotherShareIsRefusedAndTheSeamIsNotAsked)
{
    Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/a"), QStringLiteral("Z:"));
    const GenericError error = thrown([] {
        Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/b"), QStringLiteral("z:"));
    });
    EXPECT_EQ(error.text(), QStringLiteral("Cannot connect to: //srv/b. Z: is already connected to //srv/a"));
    EXPECT_EQ(error.type(), 1);
    // The single call and the single mapping belong to the first request. "z:" was recognised as
    // the taken Z: before the platform was reached, so the earlier mapping stays as it was.
    EXPECT_EQ(shares().mapCalls, 1);
    EXPECT_EQ(shares().mappings.size(), 1);
}

TEST_F(ShareMapping, ControlCharactersInTheLoginOrTheShareAreRefused)
{
    // Each row spoils one field only, so the message has to name that field and no other. The
    // expected texts leave out the value itself, which matters for the password.
    const struct {
        const char* name;
        QString user, domain, password, remote;
        const char* text;
    } cases[] = {
        {"user name with a line end", QStringLiteral("bob\nLAB"), {}, {}, QStringLiteral("//srv/a"),
         "The user name must not hold control characters"},
        {"domain with a tab", {}, QStringLiteral("LA\tB"), {}, QStringLiteral("//srv/a"),
         "The domain must not hold control characters"},
        {"share with a line end", {}, {}, {}, QStringLiteral("//srv/a\nb"),
         "The network folder must not hold control characters"},
        {"password with a line end", {}, {}, QStringLiteral("pw\nmore"), QStringLiteral("//srv/a"),
         "The password must not hold control characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GenericError error = thrown(
            [&] { Framework::mapNetworkShare(c.user, c.domain, c.password, c.remote, QStringLiteral("Z:")); });
        EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(error.type(), 1);
    }
    EXPECT_EQ(shares().mapCalls, 0);
}

TEST_F(ShareMapping, FailuresCarryTheSystemsText)
{
    // The fake fails for this path alone and hands back the given text, which must appear after
    // the "Cannot connect to" part. //srv/b has no entry and can be mapped further down.
    shares().mapFailures.insert(QStringLiteral("//srv/a"), QStringLiteral("Permission denied"));
    GenericError error = thrown([] {
        Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/a"), QStringLiteral("Z:"));
    });
    EXPECT_EQ(error.text(), QStringLiteral("Cannot connect to: //srv/a. Permission denied"));
    EXPECT_EQ(error.type(), 1);

    error = thrown([] { Framework::cancelNetworkShare(QStringLiteral("Q:")); });
    EXPECT_EQ(error.text(), QStringLiteral("Unable to cancel Q: mapping. This network connection does not exist."));
    EXPECT_EQ(error.type(), 1);

    // Mapping writes to the log as well, so it is cleared before the cancel; the comparison is
    // with the whole log.
    Framework::mapNetworkShare(QString(), QString(), QString(), QStringLiteral("//srv/b"), QStringLiteral("Y:"));
    ApplicationLog::instance()->clear();
    Framework::cancelNetworkShare(QStringLiteral("Y:"));
    EXPECT_EQ(log(), QStringLiteral("Y: mapping is canceled [0]"));
    EXPECT_TRUE(shares().mappings.isEmpty());
}

TEST_F(ShareMapping, TheNetworksSharesAreListedAcrossItsServers)
{
    // The servers are added as alpha, beta, alpha, yet the list is expected grouped by server. A
    // server that offers no shares adds nothing and causes no error.
    shares().addShare(QStringLiteral("alpha"), QStringLiteral("docs"));
    shares().addShare(QStringLiteral("beta"), QStringLiteral("media"));
    shares().addShare(QStringLiteral("alpha"), QStringLiteral("public"));
    shares().emptyServers << QStringLiteral("printers-only");
    EXPECT_EQ(Framework::listNetworkShares(),
              (QStringList{QStringLiteral("//alpha/docs"), QStringLiteral("//alpha/public"),
                           QStringLiteral("//beta/media")}));

    shares() = Platform::FakeNetworkShares();
    EXPECT_TRUE(Framework::listNetworkShares().isEmpty()) << "a network without shares is no error";

    // A failed browse has to throw rather than return the empty list that a quiet network gives.
    // Its type is 0, while failed mappings have 1.
    shares().browseFailure = QStringLiteral("Daemon not running");
    const GenericError error = thrown([] { Framework::listNetworkShares(); });
    EXPECT_EQ(error.text(), QStringLiteral("WnetOpenEnum failed. Daemon not running"));
    EXPECT_EQ(error.type(), 0);
}

TEST_F(ShareMapping, AFolderMappedTwiceHasOneShareElementWithoutAPassword)
{
    SettingsXml* settings = SettingsXml::instance();
    // An element an older version wrote, password and all.
    SettingsXmlElement old = settings->rootChild(QStringLiteral("network")).appendChild(QStringLiteral("share"));
    // The server is in upper case, so the records below find this element only if paths are
    // compared without regard to case.
    old.writeAttribute(QStringLiteral("net-path"), QStringLiteral("//SRV/a"));
    old.writeAttribute(QStringLiteral("password"), QStringLiteral("old-secret"));

    Framework::recordNetworkShare(QStringLiteral("Z:"), QStringLiteral("\\\\srv\\a"), QStringLiteral("alice"),
                                  QStringLiteral("LAB"), true);
    // A second folder recorded in between shows that the last call changes the element of //srv/a
    // and leaves this one alone.
    Framework::recordNetworkShare(QStringLiteral("Y:"), QStringLiteral("//srv/b"), QString(), QString(), false);
    Framework::recordNetworkShare(QStringLiteral("X:"), QStringLiteral("//srv/a/"), QStringLiteral("bob"), QString(),
                                  false);

    const QDomNodeList elements =
        settings->rootChild(QStringLiteral("network")).element().elementsByTagName(QStringLiteral("share"));
    // Three records and the element written by hand make two elements: //SRV/a, \\srv\a and
    // //srv/a/ count as one folder, whatever the case, slashes or closing slash.
    ASSERT_EQ(elements.size(), 2);
    const QDomElement a = elements.at(0).toElement();
    // The last record wins in every attribute checked, automap included, and net-path is kept as
    // it was given, closing slash and all.
    EXPECT_EQ(a.attribute(QStringLiteral("local-path")), QStringLiteral("X:"));
    EXPECT_EQ(a.attribute(QStringLiteral("net-path")), QStringLiteral("//srv/a/"));
    EXPECT_EQ(a.attribute(QStringLiteral("username")), QStringLiteral("bob"));
    EXPECT_EQ(a.attribute(QStringLiteral("automap")), QStringLiteral("false"));
    EXPECT_FALSE(a.hasAttribute(QStringLiteral("password")));
    EXPECT_EQ(elements.at(1).toElement().attribute(QStringLiteral("net-path")), QStringLiteral("//srv/b"));

    QFile file(settings->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("password="));
}

TEST_F(ShareMapping, StartUpMapsTheMarkedSharesThroughTheShareService)
{
    SettingsXmlElement network = SettingsXml::instance()->rootChild(QStringLiteral("network"));
    // No element here has a user name, so the pass has no password to ask for.
    addShare(network, QStringLiteral("true"), QString(), QString(), QStringLiteral("//srv/a"), QStringLiteral("x:"));
    network.children().last().writeAttribute(QStringLiteral("domain"), QStringLiteral("LAB"));
    addShare(network, QStringLiteral("false"), QString(), QString(), QStringLiteral("//srv/b"), QStringLiteral("y:"));
    addShare(network, QStringLiteral("true"), QString(), QString(), QStringLiteral("//srv/c"), QStringLiteral("7:"));
    // One of three: the second is not marked, and the third throws because 7 is no drive letter.
    // The pass logs that error instead of letting it out, and the count leaves it out.
    EXPECT_EQ(Framework::mapAutomaticNetworkDrives(), 1);
    ASSERT_EQ(shares().mappings.size(), 1);
    EXPECT_EQ(shares().mappings[0].name, QStringLiteral("X:"));
    EXPECT_EQ(shares().mappings[0].remote, QStringLiteral("//srv/a"));
    EXPECT_EQ(shares().lastLogin.domain, QStringLiteral("LAB"));
    EXPECT_TRUE(log().contains(QLatin1String("Incorrect letter: 7: for mapping network resource")))
        << "reported, and the rest goes on";
}
