/*
 * Checks how the command line is parsed, reported, explained and saved. parse() builds an
 * Arguments object, and static readers such as intOption then answer from the current object, so a
 * test has to keep it alive while it reads. Errors are kept as text beside the options that were
 * read, and save() carries the options over into the settings document. Settings, recorded message
 * boxes, the help runner and the editor features are shared by the process; the tests that change
 * stored settings or features put them back at their end.
 */
#include "CommandLine.h"

#include "ApplicationIdentity.h"
#include "ComponentInfo.h"
#include "FrameworkTestApplication.h"
#include "GenericDlg.h"
#include "TestPrinters.h"

#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts the program name in front, as the first argument is not parsed as an option. The result
// must be kept even where a test does not use it by name, because the static readers fall back to
// their defaults once it is gone.
std::unique_ptr<CLI::Arguments> parse(const QStringList& arguments)
{
    return std::make_unique<CLI::Arguments>(QStringList{QStringLiteral("ondrel")} + arguments);
}

// An empty error means that the arguments must be accepted.
struct ParseCase {
    QStringList arguments;
    QString error;
};

}

TEST(CommandLine, ValidationMessages)
{
    const QString parameters = QStringLiteral("Parameters -test and -help cannot be used with other parameters.");
    // The cases sit at the edges of the ranges: -ci refuses 0 and 3 but takes 2, -ra takes 0 to
    // 100, and -er refuses -1. A value that is no number, as in -ci=x, raises no error. -test
    // tolerates -ci beside it, but adding -nohidpi brings the refusal back.
    const QList<ParseCase> cases = {
        {{QStringLiteral("-ci=3")}, QStringLiteral("Wrong computer ID source: 3")},
        {{QStringLiteral("-ci=0")}, QStringLiteral("Wrong computer ID source: 0")},
        {{QStringLiteral("-ci=2")}, QString()},
        {{QStringLiteral("-ci=x")}, QString()},
        {{QStringLiteral("-ra=101")}, QStringLiteral("Wrong number of retry attempts: 101")},
        {{QStringLiteral("-ra=-1")}, QStringLiteral("Wrong number of retry attempts: -1")},
        {{QStringLiteral("-ra=100")}, QString()},
        {{QStringLiteral("-ra=0")}, QString()},
        {{QStringLiteral("-er=-1")}, QStringLiteral("Wrong number of error count: -1")},
        {{QStringLiteral("-help"), QStringLiteral("-d=1")}, parameters},
        {{QStringLiteral("-?"), QStringLiteral("-d=1")}, parameters},
        {{QStringLiteral("-test=a.xml"), QStringLiteral("-ci=2")}, QString()},
        {{QStringLiteral("-test=a.xml"), QStringLiteral("-ci=2"), QStringLiteral("-nohidpi")}, parameters},
        {{QStringLiteral("-")}, QStringLiteral("No valid (empty) parameters list")},
        {{QStringLiteral("-nosuch")}, QStringLiteral("Unknown option 'nosuch'.")},
        {{QStringLiteral("-ra")}, QStringLiteral("Missing value after '-ra'.")},
        {{QStringLiteral("--disk=2")}, QString()},
    };
    for (const ParseCase& c : cases) {
        const auto args = parse(c.arguments);
        EXPECT_EQ(args->errorText(), c.error) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandLine, BareWordsBecomeOptionsAndSeparateValuesBelongToTheirOption)
{
    auto args = parse({QStringLiteral("d=2"), QStringLiteral("o=64")});
    EXPECT_TRUE(args->errorText().isEmpty());
    // Written as d and read as disk: the short and the long name lead to the same option, in
    // either direction.
    EXPECT_EQ(CLI::Arguments::intOption(QStringLiteral("disk"), -1), 2);
    EXPECT_EQ(CLI::Arguments::ullOption(QStringLiteral("o"), 0), 64u);
    EXPECT_TRUE(args->hasAction());

    args = parse({QStringLiteral("-disk"), QStringLiteral("2")});
    EXPECT_TRUE(args->errorText().isEmpty());
    EXPECT_EQ(CLI::Arguments::stringOption(QStringLiteral("d")), QStringLiteral("2"));
    // The raw text keeps the words as they were typed, with the value still separate from its
    // option.
    EXPECT_EQ(args->rawText(), QStringLiteral("ondrel -disk 2"));

    // Both forms the help page shows, for the options that take a path.
    struct Case { QStringList arguments; const char* option; const char* value; };
    // A separate value may hold a space or look like a bare word. In the -mdi case disk.img
    // belongs to the option, while -nowelcome after it starts an option of its own.
    const Case cases[] = {
        {{QStringLiteral("-mountdi"), QStringLiteral("/img/a b.vhd")}, "mountdi", "/img/a b.vhd"},
        {{QStringLiteral("-mountdi=/img/a.vhd")}, "mountdi", "/img/a.vhd"},
        {{QStringLiteral("-mdi"), QStringLiteral("disk.img"), QStringLiteral("-nowelcome")}, "mountdi", "disk.img"},
        {{QStringLiteral("-test"), QStringLiteral("report.xml")}, "test", "report.xml"},
        {{QStringLiteral("--test"), QStringLiteral("report.xml")}, "test", "report.xml"},
        {{QStringLiteral("-test=report.xml")}, "test", "report.xml"},
    };
    for (const Case& c : cases) {
        args = parse(c.arguments);
        const std::string written = c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(args->errorText().isEmpty()) << written << ": " << args->errorText().toStdString();
        // The value is found under the long name even where -mdi was written.
        EXPECT_EQ(CLI::Arguments::stringOption(QLatin1String(c.option)), QLatin1String(c.value)) << written;
    }
    // A word after an option without a value is still an option of its own.
    args = parse({QStringLiteral("-nowelcome"), QStringLiteral("d=1")});
    EXPECT_TRUE(args->errorText().isEmpty());
    // Had -nowelcome swallowed d=1 as its value, the reader would answer -1 here.
    EXPECT_EQ(CLI::Arguments::intOption(QStringLiteral("disk"), -1), 1);
}

TEST(CommandLine, TerminalHelpPrintsRowsAsAlignedColumnsInOrder)
{
    const QStringList lines = Framework::CLI::terminalText(CLI::Arguments::helpDocument()).split(QLatin1Char('\n'));
    // Gives the index of the first line that holds the text, or -1 if there is none.
    auto lineWith = [&](const QString& text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(text))
                return i;
        }
        return -1;
    };
    // One row is one line: the option, its use and its description side by side.
    const int mount = lineWith(QStringLiteral("-mountdi=[path], -mdi=[path]"));
    // Must stop the test on failure, because -1 would be used as an index in the next line.
    ASSERT_GE(mount, 0);
    EXPECT_TRUE(lines[mount].contains(QLatin1String("Mount Disk Image."))) << lines[mount].toStdString();
    const int test = lineWith(QStringLiteral("-test=[filename]"));
    ASSERT_GE(test, 0);
    EXPECT_TRUE(lines[test].contains(QLatin1String("Save the hardware information")));
    EXPECT_EQ(lines[mount].indexOf(QLatin1String("optional")), lines[test].indexOf(QLatin1String("optional")))
        << "the columns line up";
    // The template list: two columns, each counting up line by line.
    int previous = -1;
    for (int id = 0; id < 17; ++id) {
        // The name is part of the search because a number alone is ambiguous: "1 - " also occurs
        // within "11 - ".
        const int line = lineWith(QStringLiteral("%1 - %2").arg(id).arg(CLI::templateNames().value(id)));
        // Also catches a missing line. For id 0 a result of -1 is not greater than the starting
        // -1, so the test stops before indexing.
        ASSERT_GT(line, previous) << id;
        EXPECT_TRUE(lines[line].contains(QStringLiteral("%1 - %2").arg(id + 17).arg(CLI::templateNames().value(id + 17))))
            << lines[line].toStdString();
        previous = line;
    }
}

TEST(CommandLine, QuestionMarkAsksForHelp)
{
    for (const QString& word : {QStringLiteral("?"), QStringLiteral("-?"), QStringLiteral("help")}) {
        const auto args = parse({word});
        EXPECT_TRUE(args->errorText().isEmpty()) << word.toStdString();
        EXPECT_TRUE(CLI::Arguments::hasOption(QStringLiteral("help"))) << word.toStdString();
        EXPECT_TRUE(args->hasAction());
    }
    // Held for the sake of hasOption, which reads the current object.
    const auto args = parse({QStringLiteral("v")});
    EXPECT_TRUE(CLI::Arguments::hasOption(QStringLiteral("version")));
}

TEST(CommandLine, ReadersAnswerDefaultsAndNeverThrow)
{
    auto args = parse({QStringLiteral("-preserve=yes")});
    // The default counts only when the option is absent. A value that is given but is neither 1
    // nor true, in any case of letters, reads as false, even with a default of true.
    EXPECT_FALSE(CLI::Arguments::boolOption(QStringLiteral("preserve"), true));
    // The new object is built before the old one is destroyed, so the end of the old one must not
    // take the new one away from the readers.
    args = parse({QStringLiteral("-preserve=1")});
    EXPECT_TRUE(CLI::Arguments::boolOption(QStringLiteral("preserve"), false));
    args = parse({QStringLiteral("-preserve=TRUE"), QStringLiteral("-o=abc"), QStringLiteral("-t=auto")});
    EXPECT_TRUE(CLI::Arguments::boolOption(QStringLiteral("preserve"), false));
    // Unlike boolOption, the number readers return the default for a value they cannot read.
    EXPECT_EQ(CLI::Arguments::ullOption(QStringLiteral("offset"), 9), 9u) << "not a number";
    EXPECT_EQ(CLI::Arguments::intOption(QStringLiteral("template"), 34), 34) << "auto";
    EXPECT_FALSE(CLI::Arguments::boolOption(QStringLiteral("nohidpi"), false)) << "not given";
    EXPECT_EQ(CLI::Arguments::stringOption(QStringLiteral("nosuch"), QStringLiteral("d")), QStringLiteral("d"));

    args = parse({QStringLiteral("-t=18")});
    EXPECT_EQ(CLI::templateNames().value(CLI::Arguments::intOption(QStringLiteral("t"), 34)),
              QStringLiteral("GUID Partition Table"));

    // With no object left, -t=18 is forgotten and the reader below answers its default of 5.
    args.reset();
    EXPECT_EQ(CLI::Arguments::instance(), nullptr) << "a deleted object is not reachable";
    EXPECT_EQ(CLI::Arguments::intOption(QStringLiteral("t"), 5), 5);

    const CLI::Arguments bare(QStringList{QStringLiteral("ondrel")});
    EXPECT_TRUE(bare.errorText().isEmpty());
    EXPECT_FALSE(bare.hasAction());
    EXPECT_FALSE(CLI::Arguments::hasOption(QStringLiteral("help")));
}

TEST(CommandLine, IgnoredErrorKeepsTheOptionsThatWereRead)
{
    // The unknown option comes first on purpose: parsing must go on past it and still read -d=0.
    const auto args = parse({QStringLiteral("-nosuch"), QStringLiteral("-d=0")});
    EXPECT_EQ(args->errorText(), QStringLiteral("Unknown option 'nosuch'."));
    args->clearError();
    EXPECT_TRUE(args->errorText().isEmpty());
    // Clearing the error also empties the raw arguments, while the parsed options stay.
    EXPECT_TRUE(args->rawArguments().isEmpty());
    // The default is -1 so that a disk 0 that was given can be told from no disk at all.
    EXPECT_EQ(CLI::Arguments::intOption(QStringLiteral("disk"), -1), 0);
    EXPECT_TRUE(args->hasAction());
}

TEST(CommandLine, PreserveWritesTheSettings)
{
    SettingsXml* settings = SettingsXml::instance();
    // These elements refer to the live document, so values written by save() can be read back
    // through them later.
    const SettingsXmlElement errors =
        settings->rootChild(QStringLiteral("processing")).child(QStringLiteral("error-handling"));
    const SettingsXmlElement log = settings->rootChild(QStringLiteral("log"));
    const SettingsXmlElement general = settings->rootChild(QStringLiteral("general"));
    const SettingsXmlElement triggers = general.child(QStringLiteral("triggers"));
    // The log values are kept here because save() overwrites them and they are restored at the
    // end.
    const quint16 oldLog = log.readUInt16({QStringLiteral("attr"), 1});
    const QString oldFile = log.readChildText({QStringLiteral("file"), QString()});
    const QString oldPath = log.readChildText({QStringLiteral("path"), QString()});
    // Starts at 1 so that both outcomes show: a limit of 5 leaves it at 1, and a limit of 0 turns
    // it into 2.
    errors.writeAttribute(QStringLiteral("abort"), 1);

    QTemporaryDir dir;
    auto args = parse({QStringLiteral("-preserve"), QStringLiteral("-er=5"), QStringLiteral("-ra=7"),
                       QStringLiteral("-ie"), QStringLiteral("-cl"), QStringLiteral("-sd"), QStringLiteral("-ci=2"),
                       QStringLiteral("-lp=") + dir.filePath(QStringLiteral("logs/run.log"))});
    ASSERT_TRUE(args->errorText().isEmpty());
    args->save();
    EXPECT_EQ(errors.readInt({QStringLiteral("limit"), -1}), 5);
    EXPECT_EQ(errors.readInt({QStringLiteral("abort"), -1}), 1) << "a limit other than 0 leaves abort alone";
    EXPECT_EQ(errors.readInt({QStringLiteral("retries"), -1}), 7);
    EXPECT_TRUE(errors.child(QStringLiteral("ignore")).readBool({QStringLiteral("read"), false}));
    EXPECT_TRUE(log.readUInt16({QStringLiteral("attr"), 0}) & 0x20);
    // -lp is split at the last slash: logs/run.log becomes the file run.log and a path that ends
    // in logs/.
    EXPECT_EQ(log.readChildText({QStringLiteral("file"), QString()}), QStringLiteral("run.log"));
    EXPECT_EQ(log.readChildText({QStringLiteral("path"), QString()}), dir.filePath(QStringLiteral("logs")) + '/');
    EXPECT_EQ(triggers.readInt({QStringLiteral("final-action"), 0}), 3);
    EXPECT_EQ(general.readInt({QStringLiteral("local-id"), 0}), 2);
    // A second document, read from the same path, proves that the values reached the disk and not
    // just the shared object in memory.
    EXPECT_TRUE(SettingsXml(settings->path()).rootChild(QStringLiteral("log")).readUInt16({QStringLiteral("attr"), 0})
                & 0x20)
        << "the document is written";

    // This command line has no -cl, so saving it must also clear the 0x20 bit that the first one
    // set.
    args = parse({QStringLiteral("-preserve"), QStringLiteral("-er=0")});
    args->save();
    EXPECT_EQ(errors.readInt({QStringLiteral("limit"), -1}), 0);
    EXPECT_EQ(errors.readInt({QStringLiteral("abort"), -1}), 2);
    EXPECT_FALSE(log.readUInt16({QStringLiteral("attr"), 0}) & 0x20) << "no clearlog clears the bit";

    log.writeAttribute(QStringLiteral("attr"), oldLog);
    log.child(QStringLiteral("file")).setText(oldFile);
    log.child(QStringLiteral("path")).setText(oldPath);
    triggers.writeAttribute(QStringLiteral("final-action"), 0);
    general.removeAttribute(QStringLiteral("local-id"));
    // Removing the whole element drops limit, abort, retries and ignore in one step.
    settings->rootChild(QStringLiteral("processing")).removeChild(errors);
    // The earlier args->save() calls wrote to the file, so the restored values have to be written
    // as well.
    settings->save();
}

TEST(CommandLine, HelpPageFillsTheTemplateTableAndNames)
{
    const QString document = CLI::Arguments::helpDocument();
    EXPECT_FALSE(document.contains(QLatin1String("@@"))) << "every placeholder is filled";
    EXPECT_TRUE(document.contains(QLatin1String("<td>0 - None</td>")));
    // 16 and 33 end the two columns, so these checks cover the last row.
    EXPECT_TRUE(document.contains(QLatin1String("<td>16 - HFS+ Catalog Node</td>")));
    EXPECT_TRUE(document.contains(QLatin1String("<td>33 - XFS AG Inode</td>")));
    // Each "<tr><t" also counts as a "<tr>", so the difference leaves the rows whose first cell
    // does not follow the tag directly, and those are the rows of the template table.
    EXPECT_EQ(document.count(QLatin1String("<tr>")) - document.count(QLatin1String("<tr><t")), 17)
        << "the template table has 17 rows";
    EXPECT_TRUE(document.contains(QLatin1String("\"NTFS Boot Sector\"")));
    EXPECT_TRUE(document.contains(ApplicationIdentity::productName));

    // Static, so that the runner can fill them without a capture. The texts are copied while the
    // dialog exists and checked after it is gone.
    static QString title;
    static QString description;
    static QString text;
    Framework::Help::PopupDlg::setRunner([](Framework::Help::PopupDlg& dialog) {
        title = dialog.header()->titleLabel()->text();
        description = dialog.header()->descriptionLabel()->text();
        text = dialog.browser()->toPlainText();
    });
    const auto args = parse({QStringLiteral("-help")});
    args->showHelp();
    // The runner is set for the class as a whole and would otherwise stay in force for later
    // tests.
    Framework::Help::PopupDlg::setRunner(nullptr);
    EXPECT_EQ(title, QStringLiteral("Command Line Interface"));
    EXPECT_TRUE(description.contains(QLatin1String(" -?</b> to show this help pop-up")));
    EXPECT_TRUE(text.contains(QLatin1String("18 - GUID Partition Table")));
}

TEST(CommandLine, VersionBoxShowsTheVersions)
{
    auto& messages = FrameworkTestApplication::instance()->platform().messages;
    // Boxes from earlier tests would still be in this shared list and upset the count below.
    messages.shown.clear();
    const auto args = parse({QStringLiteral("-v")});
    args->showVersion();
    ASSERT_EQ(messages.shown.size(), 1);
    const auto& shown = messages.shown.first();
    EXPECT_EQ(shown.title, QStringLiteral("Corvid Ondrel"));
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.buttons, QMessageBox::Ok);
    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("<h2>Corvid Ondrel</h2><p>Version: <b>25.0 (25.0.7)</b></p>")));
    EXPECT_TRUE(shown.text.contains(ApplicationIdentity::ownerNotice));
}

TEST(CommandLine, ViewerModeKeepsOnlyTheViewerFeatures)
{
    HexEditor::ComponentInfo& editor = HexEditor::ComponentInfo::instance();
    const quint64 before = editor.features();
    editor.setFeatures(0xFFFF, false);
    // Starts with bits on both sides of the viewer's set: of 0x70FF, viewer mode must drop 0x7000
    // and 0x0001, which leaves 0x00FE.
    editor.setFeatures(0x70FF, true);
    CLI::enterViewerMode();
    EXPECT_EQ(editor.features(), 0x00FEu);
    EXPECT_EQ(editor.name(), QStringLiteral("Pellicor"));
    // The low 16 bits are cleared first, as switching the saved set on would not remove bits that
    // were added here.
    editor.setFeatures(0xFFFF, false);
    editor.setFeatures(before, true);
}
