/*
 * Drives the dialog that maps a network share against the test platform's fake shares. A case
 * either builds a NetworkShareDlg and reads its widgets, or installs a runner that stands in for
 * the user and then calls execMapping, which hands back the runner's answer. Outcomes are read
 * from the fake's counters and last login, from the share elements in the settings, and from the
 * settings file on disk. The fake, the share cache, the credentials, the runner and the settings
 * outlive a single case, so the fixture resets them around each one.
 */
#include "ProcessingTestSupport.h"

#include "FeatureSheet.h"
#include "GenericError.h"
#include "NetworkMappings.h"
#include "SettingsXml.h"
#include "SolutionNoteCtrl.h"
#include "network/NetworkShareDlg.h"

#include <QCheckBox>
#include <QDomNodeList>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ProcessingTest;

namespace {

class ShareDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Assigning a fresh object resets the shares, planned failures and call counts together,
        // so exact counts such as mapCalls == 2 hold in whatever order the cases run.
        shares() = Platform::FakeNetworkShares();
        // A list cached by an earlier case would answer the first opening of the combo and leave
        // serverListings at 0.
        Framework::networkShareCache().clear();
        clearLogAndBoxes();
        dropElements();
    }
    void TearDown() override
    {
        // The runner is static, so a leftover one would answer dialogs of later cases. It may also
        // capture locals by reference, as the one filling shownFolder does, and must not be called
        // once its case has returned.
        NetworkShareDlg::setRunner(nullptr);
        shares() = Platform::FakeNetworkShares();
        Framework::networkShareCache().clear();
        Framework::NetworkCredentials::forgetAll();
        dropElements();
    }
    // Removes the recorded shares and what is stored for this dialog, leaving the entries of other
    // dialogs alone. Without it the share counts and the prefilled fields would depend on the case
    // that ran before.
    static void dropElements()
    {
        SettingsXml* settings = SettingsXml::instance();
        settings->root().removeChild(settings->rootChild(QStringLiteral("network")));
        settings->rootChild(QStringLiteral("dialogs")).removeChildren(QStringLiteral("NetworkShareDlg"));
        // Saving brings the file on disk in line with the document, since settingsFile() reads the
        // file and not the tree in memory.
        settings->save();
    }
    static Platform::FakeNetworkShares& shares() { return FrameworkTestApplication::instance()->platform().shares; }
    // Finds share elements at any depth below network. The list is live in Qt, so it follows later
    // changes to the document.
    static QDomNodeList shareElements()
    {
        return SettingsXml::instance()->rootChild(QStringLiteral("network")).element().elementsByTagName(
            QStringLiteral("share"));
    }
    // Returns the raw bytes on disk, so a search covers everything that was written and not just
    // the attributes a test thinks of. A file that cannot be opened gives an empty array.
    static QByteArray settingsFile()
    {
        QFile file(SettingsXml::instance()->path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Fills the dialog as a user would and presses OK.
    static NetworkShareDlg::Runner typing(const QString& drive, const QString& folder, const QString& user,
                                          const QString& domain, const QString& password, bool automap)
    {
        // Captures by value, because the runner is stored and called after typing() has returned
        // and its reference parameters are gone.
        return [=](NetworkShareDlg& dialog) {
            dialog.driveCombo()->setCurrentText(drive);
            // The folder goes into the edit line of the editable combo, so it need not be one of
            // the listed shares.
            dialog.networkCombo()->setEditText(folder);
            dialog.userEdit()->setText(user);
            dialog.domainEdit()->setText(domain);
            dialog.passwordEdit()->setText(password);
            dialog.automapCheck()->setChecked(automap);
            dialog.accept();
            // Reads the code back after accept() instead of assuming Accepted, so execMapping gets
            // whatever the dialog itself decided.
            return dialog.result();
        };
    }
};

}

TEST_F(ShareDialog, ShowsTheFieldsOfAMappingWithTheirNamesAndTexts)
{
    NetworkShareDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Map Network Share"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("NetworkShareDlg"));
    EXPECT_EQ(dialog.helpKey(), QStringLiteral("mapping-network"));
    EXPECT_EQ(dialog.sizeHint(), QSize(680, 360));
    EXPECT_EQ(dialog.header()->titleLabel()->text(), QStringLiteral("Map network shared resource"));
    EXPECT_EQ(dialog.header()->descriptionLabel()->text(),
              QStringLiteral("Specify the drive letter for the mapped connection and the shared network folder that "
                             "you want to connect to."));
    const struct {
        const char* label;
        const char* text;
    } labels[] = {{"lblLocalPath", "Drive:"},      {"lblNetworkPath", "Network Folder:"}, {"lblUsername_2", "Domain:"},
                  {"lblUsername", "Username:"},    {"lblPassword", "Password:"}};
    for (const auto& c : labels) {
        SCOPED_TRACE(c.label);
        auto* label = dialog.findChild<QLabel*>(QLatin1String(c.label));
        // Stops the test when a label is missing, because the next lines dereference the pointer.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
    // The dialog is never shown, so isVisible() would be false for every child. isHidden() is true
    // here only because the button was hidden explicitly.
    EXPECT_TRUE(dialog.findChild<QToolButton*>(QStringLiteral("btnBrowseLocal"))->isHidden());
    EXPECT_EQ(dialog.resetButton()->toolTip(), QStringLiteral("Reset network shared folders list"));
    EXPECT_FALSE(dialog.resetButton()->icon().isNull());
    EXPECT_EQ(dialog.automapCheck()->text(), QStringLiteral("Map automatically on program startup"));
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.networkCombo()->isEditable());
    EXPECT_EQ(dialog.driveCombo()->currentIndex(), 0);
    EXPECT_EQ(dialog.driveCombo()->currentText(), QStringLiteral("C:")) << "the first free drive letter";
    EXPECT_EQ(dialog.note()->noteFlags(), WidgetStatus::Info);
    EXPECT_EQ(dialog.note()->noteText(),
              QStringLiteral("Select network folder to map and enter valid user name and password"));
}

// Drive and folder are required: without one of them the note is Forbidden and OK stays disabled.
// The login is optional: an empty user or password only lowers the note to Warning, and the dialog
// still counts as complete. A folder of blanks is treated like an empty one.
TEST_F(ShareDialog, CompletenessFollowsTheFieldsAndSaysWhatIsMissing)
{
    const struct {
        const char* name;
        bool drive;
        const char* folder;
        const char* user;
        const char* password;
        bool complete;
        quint32 level;
        const char* text;
    } cases[] = {
        {"no drive", false, "//srv/a", "u", "p", false, WidgetStatus::Forbidden, "Select valid drive letter"},
        {"no folder", true, "", "u", "p", false, WidgetStatus::Forbidden, "Select or enter network folder to map"},
        {"blank folder", true, "   ", "u", "p", false, WidgetStatus::Forbidden,
         "Select or enter network folder to map"},
        {"no password", true, "//srv/a", "u", "", true, WidgetStatus::Warning,
         "User name and password may be required to map selected network folder"},
        {"no user", true, "//srv/a", "", "p", true, WidgetStatus::Warning,
         "User name and password may be required to map selected network folder"},
        {"everything", true, "//srv/a", "u", "p", true, WidgetStatus::Ok,
         "Click <b>OK</b> button to map network share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row keeps the fields and note of one row out of the next.
        NetworkShareDlg dialog;
        // A new dialog already has its first drive selected, so only the row without a drive has
        // to clear the selection.
        if (!c.drive)
            dialog.driveCombo()->setCurrentIndex(-1);
        dialog.networkCombo()->setEditText(QString::fromUtf8(c.folder));
        dialog.userEdit()->setText(QString::fromUtf8(c.user));
        dialog.passwordEdit()->setText(QString::fromUtf8(c.password));
        EXPECT_EQ(dialog.isComplete(), c.complete);
        EXPECT_EQ(dialog.note()->kinds(), c.level);
        EXPECT_EQ(dialog.note()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled(), c.complete)
            << "the edits themselves re-evaluate the OK button";
    }
}

// The folder identifies a share whichever way its slashes lean. Z: on //srv/docs writes one
// element, and Y: on \\srv\docs then updates that element instead of adding a second, so the later
// drive, spelling and automap value are the ones left.
TEST_F(ShareDialog, AFolderMappedTwiceIsOneShareAndNoPasswordIsWritten)
{
    NetworkShareDlg::setRunner(typing(QStringLiteral("Z:"), QStringLiteral("//srv/docs"), QStringLiteral("alice"),
                                      QStringLiteral("LAB"), QStringLiteral("Secr3t-pw"), true));
    EXPECT_EQ(NetworkShareDlg::execMapping(QString(), nullptr), 1);
    // Again, under another name after the first is gone, with the other spelling.
    Framework::cancelNetworkShare(QStringLiteral("Z:"));
    NetworkShareDlg::setRunner(typing(QStringLiteral("Y:"), QStringLiteral("\\\\srv\\docs"), QStringLiteral("alice"),
                                      QStringLiteral("LAB"), QStringLiteral("Secr3t-pw"), false));
    EXPECT_EQ(NetworkShareDlg::execMapping(QString(), nullptr), 1);

    // Both mappings reached the platform; only their record in the settings is merged.
    EXPECT_EQ(shares().mapCalls, 2);
    EXPECT_EQ(shares().lastLogin.domain, QStringLiteral("LAB"));
    const QDomNodeList elements = shareElements();
    ASSERT_EQ(elements.size(), 1);
    const QDomElement share = elements.at(0).toElement();
    EXPECT_EQ(share.attribute(QStringLiteral("local-path")), QStringLiteral("Y:"));
    EXPECT_EQ(share.attribute(QStringLiteral("net-path")), QStringLiteral("\\\\srv\\docs"));
    EXPECT_EQ(share.attribute(QStringLiteral("username")), QStringLiteral("alice"));
    EXPECT_EQ(share.attribute(QStringLiteral("domain")), QStringLiteral("LAB"));
    EXPECT_EQ(share.attribute(QStringLiteral("automap")), QStringLiteral("false"));

    const QByteArray written = settingsFile();
    EXPECT_FALSE(written.contains("Secr3t-pw"));
    // Looks for the attribute as well as the typed value, so a password stored in some changed
    // form would be noticed too.
    EXPECT_FALSE(written.contains("password="));
    EXPECT_FALSE(TestLog::logLines().join(QLatin1Char('\n')).contains(QLatin1String("Secr3t-pw")));

    // The next dialog starts from the user name, domain and check box.
    NetworkShareDlg next;
    EXPECT_EQ(next.userEdit()->text(), QStringLiteral("alice"));
    EXPECT_EQ(next.domainEdit()->text(), QStringLiteral("LAB"));
    EXPECT_FALSE(next.automapCheck()->isChecked());
    EXPECT_TRUE(next.passwordEdit()->text().isEmpty());
}

// Covers the two ways a mapping can come to nothing: the user cancels, or the platform refuses.
// The first returns 0 without calling the platform, the second throws, and neither may leave a
// share element behind.
TEST_F(ShareDialog, ARejectedOrFailedMappingRecordsNothing)
{
    QString shownFolder;
    NetworkShareDlg::setRunner([&shownFolder](NetworkShareDlg& dialog) {
        shownFolder = dialog.networkCombo()->currentText();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(NetworkShareDlg::execMapping(QStringLiteral("//srv/given"), nullptr), 0);
    EXPECT_EQ(shownFolder, QStringLiteral("//srv/given")) << "the given share is the folder";
    EXPECT_EQ(shares().mapCalls, 0);

    // The failure is keyed by the folder exactly as it is typed below, and its text comes back at
    // the end of the error message.
    shares().mapFailures.insert(QStringLiteral("//srv/docs"), QStringLiteral("Permission denied"));
    NetworkShareDlg::setRunner(typing(QStringLiteral("Z:"), QStringLiteral("//srv/docs"), QStringLiteral("alice"),
                                      QString(), QStringLiteral("pw"), true));
    try {
        NetworkShareDlg::execMapping(QString(), nullptr);
        // Reached only when execMapping returns normally; without this line a swallowed failure
        // would pass the test.
        ADD_FAILURE() << "the failure leaves the call";
    } catch (const GenericError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cannot connect to: //srv/docs. Permission denied"));
    }
    EXPECT_EQ(shareElements().size(), 0);
}

TEST_F(ShareDialog, TheShareListIsEnumeratedOnceAndAgainAfterTheReset)
{
    shares().addShare(QStringLiteral("alpha"), QStringLiteral("docs"));
    shares().addShare(QStringLiteral("beta"), QStringLiteral("media"));
    NetworkShareDlg dialog;
    NetworkSharesCtrl* list = dialog.networkCombo();
    // Opening the popup is what fills the list. It is hidden again each time so that the next
    // showPopup() is a new opening.
    list->showPopup();
    list->hidePopup();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), QStringLiteral("//alpha/docs"));
    EXPECT_EQ(list->currentIndex(), 0);
    list->showPopup();
    list->hidePopup();
    EXPECT_EQ(shares().serverListings, 1) << "the second opening uses the cache";

    // Another dialog of the same run shares the cache.
    NetworkShareDlg other;
    other.networkCombo()->showPopup();
    other.networkCombo()->hidePopup();
    EXPECT_EQ(other.networkCombo()->count(), 2);
    EXPECT_EQ(shares().serverListings, 1);

    // Added before the reset, so the final count of 3 can only come from a new enumeration and not
    // from the two cached entries.
    shares().addShare(QStringLiteral("gamma"), QStringLiteral("new"));
    // The reset empties both the visible list and the shared cache. Together with the next opening
    // it costs one enumeration, which takes serverListings from 1 to 2.
    dialog.resetButton()->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_TRUE(Framework::networkShareCache().isEmpty());
    list->showPopup();
    list->hidePopup();
    EXPECT_EQ(shares().serverListings, 2);
    EXPECT_EQ(list->count(), 3);
}

// Finding no shares is a normal answer and stays silent, while a failed browse puts up a message
// box.
TEST_F(ShareDialog, AQuietNetworkGivesAnEmptyListAndABrowseFailureIsShown)
{
    NetworkShareDlg dialog;
    dialog.networkCombo()->showPopup();
    dialog.networkCombo()->hidePopup();
    EXPECT_EQ(dialog.networkCombo()->count(), 0);
    EXPECT_TRUE(boxes().shown.isEmpty());

    shares().browseFailure = QStringLiteral("Browsing the network needs avahi-browse (package avahi-utils).");
    // The empty result of the first opening does not stop this one from browsing again, which is
    // how the failure comes to light.
    dialog.networkCombo()->showPopup();
    ASSERT_EQ(boxes().shown.size(), 1);
    // The platform's own explanation is kept and follows the name of the step that failed.
    EXPECT_TRUE(boxes().shown[0].text.contains(QLatin1String("WnetOpenEnum failed. Browsing the network needs")));
}
