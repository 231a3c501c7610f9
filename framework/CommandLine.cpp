/*
 * Turns the program's arguments into options that static readers look up, stores some of them in
 * the settings document, and renders the help and version pages as plain text or windows. A
 * constructor publishes the object in g_arguments, registers option names, then lets initialize()
 * add missing dashes and call parse(), which checks values through those same static readers.
 * Registration has to be complete before initialize(), because both the dash rule and the parser
 * depend on the known names. The editor's class adds its own options between these two steps and
 * extends saving, help and the test for an action.
 */
#include "CommandLine.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "ComponentInfo.h"
#include "GenericDlg.h"
#include "GenericError.h"
#include "Message.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamWriter>

#include <cstdio>
#include <unistd.h>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
void registerDocumentResources()
{
    // Showing the help can come here more than once in a run, and repeated registration is fine.
    // It has to happen before a path starting with ":" is opened.
    Q_INIT_RESOURCE(docs);
}

namespace {

QString parserText(const char* text)
{
    // The context is the toolkit parser's own class name, so translations of these strings must be
    // filed under "QCommandLineParser". Without a translation the English source text comes back.
    return QCoreApplication::translate("QCommandLineParser", text);
}

QStringList argumentList(int argc, char** argv)
{
    // A null argv gives an empty list whatever argc says. The program path stays at index 0, which
    // is why initialize() starts at 1.
    QStringList list;
    for (int i = 0; i < argc && argv; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

QString applicationTitle()
{
    // The title may be wanted before an Application object exists; the product name stands in
    // then.
    if (Framework::Application* app = Framework::Application::instance())
        return app->applicationTitle();
    return ApplicationIdentity::productName;
}

QString executableName()
{
    // applicationFilePath() needs a living QCoreApplication, so an early call falls back to the
    // lower-cased short name.
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return ApplicationIdentity::shortName.toLower();
}

}

namespace Framework {
namespace CLI {

namespace {
// The object the static readers consult: the one constructed last, or null after that one is
// destroyed. Not owned.
Arguments* g_arguments = nullptr;
// Kept outside the object so that it can be set before any arguments object is constructed.
bool g_withoutDisplay = false;
}

Arguments::Arguments(int argc, char** argv) : Arguments(argumentList(argc, argv))
{
}

// Delegates to the deferred constructor, so the common options are registered by the time
// initialize() reads their names.
Arguments::Arguments(const QStringList& arguments) : Arguments(arguments, Deferred())
{
    initialize();
}

Arguments::Arguments(const QStringList& arguments, Deferred) : m_raw(arguments)
{
    // Published before parsing because parse() itself calls hasOption() and intOption(), which go
    // through this pointer. Until parse() sets m_parsed they answer as if no option was given.
    g_arguments = this;
    registerCommonOptions();
}

Arguments::~Arguments()
{
    // Readers must not reach a deleted object.
    if (g_arguments == this)
        g_arguments = nullptr;
}

Arguments* Arguments::instance()
{
    return g_arguments;
}

void Arguments::setWithoutDisplay(bool withoutDisplay)
{
    g_withoutDisplay = withoutDisplay;
}

bool Arguments::withoutDisplay()
{
    return g_withoutDisplay;
}

void Arguments::addOption(const QStringList& names, const QString& description, const QString& valueName,
                          const QString& defaultValue)
{
    // The parser refuses an option if one of its names is already taken, and then neither table is
    // touched. On success each name maps to the full list: {"disk", "d"} is stored under "disk"
    // and again under "d", so a lookup by either finds both.
    QCommandLineOption option(names, description, valueName, defaultValue);
    if (m_parser.addOption(option)) {
        for (const QString& name : names) {
            m_aliases.insert(name, names);
            if (!valueName.isEmpty())
                m_valueNames.insert(name);
        }
    }
}

void Arguments::registerCommonOptions()
{
    // Makes "-logpath" one long name. In the parser's default mode a single dash starts a run of
    // one-letter options, so it would be read as -l, -o, -g and so on.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setApplicationDescription(ApplicationIdentity::shortName);
#ifdef Q_OS_WIN
    // These options are added by the parser itself and bypass addOption(), so their names are
    // recorded by hand. Without that isKnown() would reject "help" and "version", and hasAction()
    // would miss them.
    for (const QCommandLineOption& option : {m_parser.addHelpOption(), m_parser.addVersionOption()}) {
        for (const QString& name : option.names())
            m_aliases.insert(name, option.names());
    }
#else
    // The toolkit knows "?" only on Windows; the program takes it everywhere.
    addOption({QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
              QCommandLineParser::tr("Displays help on commandline options."));
    // Accepted by the parser but kept out of its generated option list. It is built directly
    // because addOption() has no way to set flags, hence the manual entry in m_aliases.
    QCommandLineOption helpAll(QStringLiteral("help-all"),
                               QCommandLineParser::tr("Displays help including Qt specific options."));
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    if (m_parser.addOption(helpAll))
        m_aliases.insert(helpAll.names().constFirst(), helpAll.names());
    // The parser creates this option too, so its names need recording here for hasOption() to find
    // them.
    const QCommandLineOption version = m_parser.addVersionOption();
    for (const QString& name : version.names())
        m_aliases.insert(name, version.names());
#endif
    // "help" and "version" are the toolkit's: their rows of the list are left out.
    addOption({QStringLiteral("test")}, parserText("Save Hardware Info."), QStringLiteral("filename"));
    addOption({QStringLiteral("nohidpi")}, parserText("Disable High DPI scaling."));
    addOption({QStringLiteral("nowelcome")}, parserText("Skip Welcome Screen."));
    addOption({QStringLiteral("preserve")},
              parserText("Preserve command line arguments in application settings. Thats affects application GUI "
                         "behavior."));
    addOption({QStringLiteral("retryattempts"), QStringLiteral("ra")}, parserText("Number of retry attempts."),
              QStringLiteral("attempts"));
    addOption({QStringLiteral("ignoreerrors"), QStringLiteral("ie")}, parserText("Ignore errors."));
    addOption({QStringLiteral("stopaftererrors"), QStringLiteral("er")}, parserText("Stop after error count."),
              QStringLiteral("errors"));
    // The default "1" does not make the option count as given: isSet() stays false, and
    // intOption() then answers its caller's default without asking the parser for a value.
    addOption({QStringLiteral("computerid"), QStringLiteral("ci")}, parserText("Computer ID source."),
              QStringLiteral("source"), QStringLiteral("1"));
    addOption({QStringLiteral("shutdown"), QStringLiteral("sd")}, parserText("Save log and shutdown after completion."));
    addOption({QStringLiteral("clearlog"), QStringLiteral("cl")}, parserText("Clear log before start."));
    addOption({QStringLiteral("logpath"), QStringLiteral("lp")}, parserText("Log file path."), QStringLiteral("path"));
    addOption({QStringLiteral("mountdi"), QStringLiteral("mdi")}, parserText("Mount Disk Image."),
              QStringLiteral("mountdi"));
}

void Arguments::initialize()
{
    // Works on a copy, leaving m_raw as typed. For example {"app", "-mountdi", "a.img", "cl"}
    // becomes {"app", "-mountdi", "a.img", "-cl"}: "a.img" is claimed by the option before it,
    // while "cl" follows a word that is no option. The check reads the raw word, so only an option
    // typed with its own dash claims the next one.
    m_normalised = m_raw;
    for (int i = 1; i < m_normalised.size(); ++i) {
        if (m_normalised[i].startsWith(QLatin1Char('-')))
            continue;
        // "-mountdi IMG": the word after an option that wants a value and was
        // given none is that value.
        if (i > 1 && takesSeparateValue(m_raw[i - 1]))
            continue;
        m_normalised[i].prepend(QLatin1Char('-'));
    }
    // With nothing but the program path m_parsed stays false and readers give defaults. Parsing
    // here would instead report an empty parameter list as an error.
    if (m_raw.size() < 2)
        return;
    // Runs inside a constructor, so a problem is kept as text and the object still comes into
    // being. The owner has to look at errorText() to learn of it.
    try {
        parse();
    } catch (const GenericError& error) {
        m_error = error.text();
    }
}

void Arguments::parse()
{
    // Set before the checks, since the readers used below answer only defaults while it is false
    // and the range tests would then pass everything. It also stays set when a check throws, which
    // keeps the options readable after an ignored error.
    m_parsed = true;
    if (!m_parser.parse(m_normalised))
        throw GenericError(m_parser.errorText(), 0);
    // Text that is not a number reads as the default 1 and passes; "computerid=3" is reported.
    const int computerId = intOption(QStringLiteral("computerid"), 1);
    if (computerId != 1 && computerId != 2)
        throw GenericError(parserText("Wrong computer ID source: %1").arg(computerId));
    // Counts the options found on the line, not the registered ones. Zero is possible despite the
    // added dashes: a lone "-" is a positional argument to the parser, and an empty argument turns
    // into just that.
    const int names = m_parser.optionNames().size();
    if (names == 0)
        throw GenericError(parserText("No valid (empty) parameters list"), 5);
    const bool test = hasOption(QStringLiteral("test"));
    if ((test && names > 2) || (!test && hasOption(QStringLiteral("help")) && names > 1))
        throw GenericError(parserText("Parameters -test and -help cannot be used with other parameters."));
    // The unsigned comparison covers both ends of 0 to 100: -1 becomes 4294967295 and is rejected
    // along with 101.
    const int retries = intOption(QStringLiteral("retryattempts"), 2);
    if (uint(retries) > 100)
        throw GenericError(parserText("Wrong number of retry attempts: %1").arg(retries));
    // Zero is a valid count with a meaning of its own in saveXml(), so only negative numbers are
    // refused.
    const int errors = intOption(QStringLiteral("stopaftererrors"), 0);
    if (errors < 0)
        throw GenericError(parserText("Wrong number of error count: %1").arg(errors));
}

void Arguments::clearError()
{
    // The typed words go together with the error, so rawArguments() and rawText() are empty
    // afterwards. m_normalised and the parser's results remain, and the readers work from those.
    m_error.clear();
    m_raw.clear();
}

bool Arguments::hasAction() const
{
    return hasOption(QStringLiteral("test")) || hasOption(QStringLiteral("help"))
           || hasOption(QStringLiteral("version"));
}

bool Arguments::hasOption(const QString& name)
{
    const Arguments* self = g_arguments;
    // isKnown() comes before isSet() because the parser prints a warning when asked about a name
    // it does not have, as happens when an editor option is queried on an object with only the
    // common ones. Aliases count: "-h" makes "help" set.
    return self && self->m_parsed && self->isKnown(name) && self->m_parser.isSet(name);
}

QString Arguments::stringOption(const QString& name, const QString& defaultValue)
{
    // A true hasOption() implies that g_arguments is not null, and the other readers rely on this
    // too. If an option is repeated, the parser returns its last value.
    return hasOption(name) ? g_arguments->m_parser.value(name) : defaultValue;
}

int Arguments::intOption(const QString& name, int defaultValue)
{
    if (!hasOption(name))
        return defaultValue;
    bool ok = false;
    // Decimal only: "0x10" fails to convert, as does a number beyond the int range, and both give
    // the default.
    const int value = g_arguments->m_parser.value(name).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

qulonglong Arguments::ullOption(const QString& name, qulonglong defaultValue)
{
    if (!hasOption(name))
        return defaultValue;
    bool ok = false;
    // For numbers that outgrow an int: 3000000000 is read here, while intOption() would answer its
    // default.
    const qulonglong value = g_arguments->m_parser.value(name).toULongLong(&ok, 10);
    return ok ? value : defaultValue;
}

bool Arguments::boolOption(const QString& name, bool defaultValue)
{
    if (!hasOption(name))
        return defaultValue;
    // An option present without a value means true, whatever the default. Otherwise a number is
    // true unless zero, and other text is true only if it spells "true" in any case. So
    // "-preserve" gives true, "-preserve=0" false through writtenValue(), "-preserve=TRUE" true
    // and "-preserve=yes" false.
    QString value = g_arguments->m_parser.value(name);
    if (value.isEmpty())
        value = g_arguments->writtenValue(name);
    if (value.isEmpty())
        return true;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    if (ok)
        return number != 0;
    return value.toLower() == QLatin1String("true");
}

bool Arguments::takesSeparateValue(const QString& argument) const
{
    // A word with "=" already carries its value, so the next word is free to be an option.
    if (!argument.startsWith(QLatin1Char('-')) || argument.contains(QLatin1Char('=')))
        return false;
    // One dash or several make no difference: "-mountdi" and "--mountdi" both look up "mountdi".
    // The lookup knows only names registered so far.
    QString name = argument;
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    return m_valueNames.contains(name);
}

// The parser keeps no value for an option that takes none; "-preserve=1"
// still says something, so read it from the argument itself.
QString Arguments::writtenValue(const QString& name) const
{
    // All names of the option are tried, so asking for "ignoreerrors" also finds "-ie=1" and
    // returns "1".
    const QStringList aliases = m_aliases.value(name);
    QString found;
    for (const QString& argument : m_normalised) {
        QString text = argument;
        while (text.startsWith(QLatin1Char('-')))
            text.remove(0, 1);
        // Splits at the first "=", so a value may contain further ones. The loop runs on after a
        // match, which lets the last occurrence win, as it does in the parser.
        const int equals = text.indexOf(QLatin1Char('='));
        if (equals > 0 && aliases.contains(text.left(equals)))
            found = text.mid(equals + 1);
    }
    return found;
}

void Arguments::save()
{
    // saveXml() is virtual, so saving an editor object runs the editor's version.
    if (SettingsXml* settings = SettingsXml::instance())
        saveXml(settings->root(), true);
}

void Arguments::saveXml(SettingsXmlElement root, bool saveDocument)
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    const SettingsXmlElement log = settings->rootChild(QStringLiteral("log"));
    quint16 attr = log.readUInt16({QStringLiteral("attr"), 1});
    // This bit is written on every save, cleared as well as set, so the option does not outlive
    // the run that gave it. The other bits are kept: 0x01 becomes 0x21 with "clearlog", and 0x21
    // goes back to 0x01 without it. The options below write only when given and otherwise leave
    // the stored setting alone.
    attr = hasOption(QStringLiteral("clearlog")) ? quint16(attr | 0x20) : quint16(attr & ~0x20);
    log.writeAttribute(QStringLiteral("attr"), attr);
    if (hasOption(QStringLiteral("logpath"))) {
        // Separators are converted first so that QFileInfo can split the path. "/var/log/run.txt"
        // is stored as file "run.txt" and folder "/var/log/"; a relative path is resolved against
        // the current directory. absolutePath() has no trailing slash, so one is added.
        const QFileInfo info(QDir::fromNativeSeparators(normalizePath(stringOption(QStringLiteral("logpath")))));
        log.child(QStringLiteral("file")).setText(info.fileName());
        log.child(QStringLiteral("path")).setText(normalizePath(info.absolutePath() + QLatin1Char('/')));
    }
    const SettingsXmlElement general = settings->rootChild(QStringLiteral("general"));
    if (hasOption(QStringLiteral("shutdown")))
        general.child(QStringLiteral("triggers")).writeAttribute(QStringLiteral("final-action"), 3);
    if (hasOption(QStringLiteral("computerid")))
        general.writeAttribute(QStringLiteral("local-id"), intOption(QStringLiteral("computerid"), 1));
    const SettingsXmlElement errors =
        settings->rootChild(QStringLiteral("processing")).child(QStringLiteral("error-handling"));
    // The fallback 2 matches the one in parse(), so text that is not a number is stored as the
    // same value that was checked.
    if (hasOption(QStringLiteral("retryattempts")))
        errors.writeAttribute(QStringLiteral("retries"), intOption(QStringLiteral("retryattempts"), 2));
    if (hasOption(QStringLiteral("ignoreerrors"))) {
        const SettingsXmlElement ignore = errors.child(QStringLiteral("ignore"));
        for (const char* what : {"lock", "read", "write"})
            ignore.writeAttribute(QLatin1String(what), true);
    }
    if (hasOption(QStringLiteral("stopaftererrors"))) {
        const int limit = intOption(QStringLiteral("stopaftererrors"), 0);
        errors.writeAttribute(QStringLiteral("limit"), limit);
        // A limit of zero also changes the abort mode; with another limit the stored mode stays as
        // it was.
        if (limit == 0)
            errors.writeAttribute(QStringLiteral("abort"), 2);
    }
    // An overriding class passes false to write its part first and have the document saved once.
    if (saveDocument)
        settings->save();
}

namespace {

// Declared ahead because the two functions call each other: a cell holds a frame's contents, and a
// frame may hold a table.
QStringList frameLines(QTextFrame::iterator it, const QTextFrame::iterator& end);

// A table as aligned columns, each row's cells side by side; a cell of several
// lines (a nested table) pushes the next row down.
QStringList tableLines(QTextTable* table)
{
    const int rows = table->rows();
    const int columns = table->columns();
    QVector<QVector<QStringList>> cells(rows, QVector<QStringList>(columns));
    QVector<int> widths(columns, 0);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            // For a position covered by a spanning cell cellAt() returns that cell, which reports
            // its top left position. Skipping the rest keeps its text from appearing once per
            // covered place; those places stay empty.
            if (cell.row() != row || cell.column() != column)
                continue;
            cells[row][column] = frameLines(cell.begin(), cell.end());
            // A spanning cell does not count towards the width, or a long heading would push the
            // first column as wide as the whole heading.
            if (cell.columnSpan() > 1)
                continue;
            for (const QString& line : qAsConst(cells[row][column]))
                widths[column] = qMax(widths[column], line.size());
        }
    }
    QStringList lines;
    for (int row = 0; row < rows; ++row) {
        // At least one line, so a row of empty cells still shows as an empty row.
        int height = 1;
        for (const QStringList& cell : qAsConst(cells[row]))
            height = qMax(height, cell.size());
        for (int i = 0; i < height; ++i) {
            QString line;
            for (int column = 0; column < columns; ++column) {
                const QStringList& cell = cells[row][column];
                const QString part = i < cell.size() ? cell[i] : QString();
                // Two spaces separate the columns: with a widest text of 4 in the first, the
                // second starts at position 6. Longer text, as in a spanning cell, is not cut. The
                // last column needs no padding.
                line += column + 1 < columns ? part.leftJustified(widths[column] + 2) : part;
            }
            // Only the right end is trimmed, since spaces on the left hold the alignment.
            int length = line.size();
            while (length > 0 && line.at(length - 1).isSpace())
                --length;
            lines << line.left(length);
        }
    }
    return lines;
}

QStringList frameLines(QTextFrame::iterator it, const QTextFrame::iterator& end)
{
    QStringList lines;
    for (; it != end; ++it) {
        // The iterator stands either on a child frame or on a text block. A table is a frame too,
        // so it is tested for first; other frames are flattened into the same list.
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* table = qobject_cast<QTextTable*>(frame))
                lines << tableLines(table);
            else
                lines << frameLines(frame->begin(), frame->end());
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        // A <br> inside a paragraph is a line separator.
        const QString text = block.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
        // split() yields one empty string for an empty paragraph, so blank paragraphs reach
        // terminalText(), which thins them out.
        lines << text.split(QLatin1Char('\n'));
    }
    return lines;
}

}

QString terminalText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    QStringList lines = frameLines(document.rootFrame()->begin(), document.rootFrame()->end());
    // One empty line at most between paragraphs, none at the ends.
    QStringList kept;
    for (const QString& line : qAsConst(lines)) {
        // A line of spaces counts as empty, while other lines keep their indentation. The lines
        // "", "A", "", "  ", "B", "" come out as "A", "", "B".
        const QString trimmed = line.trimmed().isEmpty() ? QString() : line;
        if (trimmed.isEmpty() && (kept.isEmpty() || kept.constLast().isEmpty()))
            continue;
        kept << trimmed;
    }
    while (!kept.isEmpty() && kept.constLast().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char('\n'));
}

// Someone who typed -h or -v in a terminal reads the answer there too; without
// a display, standard output is the only place for it.
void printOnTerminal(const QString& html)
{
    // Output is skipped only when a display exists and standard output is not a terminal, such as
    // a pipe or a file.
    if (!::isatty(STDOUT_FILENO) && !Arguments::withoutDisplay())
        return;
    const QByteArray text = terminalText(html).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    // Pushes the page out now; output to a pipe or file could otherwise sit in the buffer until
    // the process ends.
    std::fflush(stdout);
}

void Arguments::showHelp()
{
    Message::closeSplashScreen();
    // Both branches below need the document, so it is registered before they part.
    registerDocumentResources();
    if (withoutDisplay()) {
        QFile document(QLatin1Char(':') + ApplicationIdentity::cliDocument.path());
        if (document.open(QIODevice::ReadOnly))
            printOnTerminal(QString::fromLocal8Bit(document.readAll()));
        return;
    }
    Framework::Help::PopupDlg::showSource(ApplicationIdentity::cliDocument,
                                          QCoreApplication::translate("CLI", "Command Line Interface"), QString());
}

void Arguments::showVersion()
{
    Message::closeSplashScreen();
    const QString title = applicationTitle();
    // One arg() call fills all the places in a single pass, so a "%" followed by a digit inside an
    // inserted text is not taken for a place marker.
    const QString text = QStringLiteral("<h2>%1</h2><p>Version: <b>%2 (%3)</b></p>%4<p><p><p><p>%5<br />%6 <p>%7")
                             .arg(title, ApplicationIdentity::version, ApplicationIdentity::fullVersion,
                                  ApplicationIdentity::editionName, ApplicationIdentity::ownerNotice, QString(),
                                  ApplicationIdentity::legalWarning);
    // Printed before the message box opens, so the terminal has the text while the box is still
    // waiting.
    printOnTerminal(text);
    if (!withoutDisplay())
        Message::showMessage(title, text, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok);
}

}
}

namespace CLI {

Arguments::Arguments(int argc, char** argv) : Arguments(argumentList(argc, argv))
{
}

// Starts from the deferred base constructor because the editor's names must exist before
// normalising. If the base parsed at once, "-d 2" would turn into "-d" "-2", as "d" would not yet
// be known to take a value, and the parser would reject it.
Arguments::Arguments(const QStringList& arguments) : Framework::CLI::Arguments(arguments, Deferred())
{
    registerEditorOptions();
    initialize();
}

Arguments* Arguments::instance()
{
    // Null when there is no object, and also when the current one is of the base class.
    return dynamic_cast<Arguments*>(Framework::CLI::Arguments::instance());
}

void Arguments::registerEditorOptions()
{
    addOption({QStringLiteral("disk"), QStringLiteral("d")}, parserText("Physical disk BIOS number (name)."),
              QStringLiteral("disk"));
    addOption({QStringLiteral("diskprefix"), QStringLiteral("dp")}, parserText("Open a disk of given prefix."),
              QStringLiteral("diskprefix"));
    addOption({QStringLiteral("volumeoffset"), QStringLiteral("vo")}, parserText("Volume offset."),
              QStringLiteral("volumeoffset"));
    addOption({QStringLiteral("file"), QStringLiteral("f")}, parserText("File path to open by default."),
              QStringLiteral("file"));
    addOption({QStringLiteral("offset"), QStringLiteral("o")}, parserText("Opened disk/partition/volume offset."),
              QStringLiteral("offset"));
    addOption({QStringLiteral("template"), QStringLiteral("t")}, parserText("Service record template ID."),
              QStringLiteral("template"), QStringLiteral("auto"));
    addOption({QStringLiteral("templateoffset"), QStringLiteral("to")},
              parserText("Offset of template within context disk."), QStringLiteral("templateoffset"));
}

void Arguments::saveXml(SettingsXmlElement root, bool saveDocument)
{
    // Passes false so that the base only writes; the single save happens here, if the caller wants
    // it.
    Framework::CLI::Arguments::saveXml(root, false);
    if (saveDocument) {
        if (SettingsXml* settings = SettingsXml::instance())
            settings->save();
    }
}

bool Arguments::hasAction() const
{
    return Framework::CLI::Arguments::hasAction() || hasOption(QStringLiteral("file"))
           || hasOption(QStringLiteral("disk")) || hasOption(QStringLiteral("mountdi"));
}

QString Arguments::helpDocument()
{
    registerDocumentResources();
    QString document;
    QFile file(QStringLiteral(":/docs/cli"));
    // If the document cannot be opened the text stays empty, the replacements find nothing and the
    // result is an empty page.
    if (file.open(QIODevice::ReadOnly))
        document = QString::fromLocal8Bit(file.readAll());
    const QMap<int, QString>& names = templateNames();
    QString table;
    QXmlStreamWriter writer(&table);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("table"));
    writer.writeAttribute(QStringLiteral("border"), QStringLiteral("0"));
    // Two columns of 17 cover the 34 ids: the first row shows 0 and 17, the last 16 and 33. A
    // change in the number of templates means changing both uses of 17.
    for (int i = 0; i < 17; ++i) {
        writer.writeStartElement(QStringLiteral("tr"));
        writer.writeTextElement(QStringLiteral("td"), QStringLiteral("%1 - %2").arg(i).arg(names.value(i)));
        writer.writeTextElement(QStringLiteral("td"), QStringLiteral("%1 - %2").arg(i + 17).arg(names.value(i + 17)));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    // Inserted as markup, since the writer has already escaped the names. The plain texts below
    // are escaped one by one.
    document.replace(QLatin1String("@@TEMPLATE-TYPES@@"), table);
    document.replace(QLatin1String("@@EXE-FILENAME@@"), executableName().toHtmlEscaped());
    document.replace(QLatin1String("@@APP-NAME@@"), applicationTitle().toHtmlEscaped());
    // The closing "@@" is part of the searched text, so the marker for id 1 does not match inside
    // the one for id 18.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        document.replace(QStringLiteral("@@TEMPLATE-%1@@").arg(it.key()), it.value().toHtmlEscaped());
    return document;
}

void Arguments::showHelp()
{
    Message::closeSplashScreen();
    const QString executable = executableName();
    // printOnTerminal() decides for itself whether to write; with a display the pop-up follows in
    // either case.
    Framework::CLI::printOnTerminal(helpDocument());
    if (withoutDisplay())
        return;
    Framework::Help::PopupDlg::showHtml(
        helpDocument(), QCoreApplication::translate("CLI", "Command Line Interface"),
        QCoreApplication::translate("CLI", "Use <b>%1 -help</b> or <b>%1 -?</b> to show this help pop-up")
            .arg(executable.toHtmlEscaped()));
}

const QMap<int, QString>& templateNames()
{
    // The position in this array is the template id, so an insertion in the middle renumbers all
    // that follow. TemplateAuto is the first number after the last id and has to move if names are
    // added. The macro only marks the strings for translation.
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("QObject", "None"),
        QT_TRANSLATE_NOOP("QObject", "Master Boot Record"),
        QT_TRANSLATE_NOOP("QObject", "NTFS Boot Sector"),
        QT_TRANSLATE_NOOP("QObject", "FAT Boot Sector"),
        QT_TRANSLATE_NOOP("QObject", "FAT32 Boot Sector"),
        QT_TRANSLATE_NOOP("QObject", "exFAT Boot Sector"),
        QT_TRANSLATE_NOOP("QObject", "HFS+ Volume Header"),
        QT_TRANSLATE_NOOP("QObject", "Ext2/3/4 SuperBlock"),
        QT_TRANSLATE_NOOP("QObject", "NTFS MFT File Record"),
        QT_TRANSLATE_NOOP("QObject", "FAT Directory Entry"),
        QT_TRANSLATE_NOOP("QObject", "exFAT Directory Entry"),
        QT_TRANSLATE_NOOP("QObject", "LDM Private Header"),
        QT_TRANSLATE_NOOP("QObject", "LDM TOC Block"),
        QT_TRANSLATE_NOOP("QObject", "LDM VMDB Block"),
        QT_TRANSLATE_NOOP("QObject", "LDM KLog Block"),
        QT_TRANSLATE_NOOP("QObject", "LDM VBLK Block"),
        QT_TRANSLATE_NOOP("QObject", "HFS+ Catalog Node"),
        QT_TRANSLATE_NOOP("QObject", "HFS+ File Record"),
        QT_TRANSLATE_NOOP("QObject", "GUID Partition Table"),
        QT_TRANSLATE_NOOP("QObject", "UFS Superblock"),
        QT_TRANSLATE_NOOP("QObject", "UFS Inode"),
        QT_TRANSLATE_NOOP("QObject", "Ext2/3/4 Inode"),
        QT_TRANSLATE_NOOP("QObject", "BtrFS Superblock"),
        QT_TRANSLATE_NOOP("QObject", "ReFS Boot Sector"),
        QT_TRANSLATE_NOOP("QObject", "ReFS Entry"),
        QT_TRANSLATE_NOOP("QObject", "ApFS Volume Superblock"),
        QT_TRANSLATE_NOOP("QObject", "ApFS File System"),
        QT_TRANSLATE_NOOP("QObject", "ApFS Inode"),
        QT_TRANSLATE_NOOP("QObject", "JFS Volume Superblock"),
        QT_TRANSLATE_NOOP("QObject", "JFS Inode"),
        QT_TRANSLATE_NOOP("QObject", "XFS Volume Superblock"),
        QT_TRANSLATE_NOOP("QObject", "XFS AG Free Space Block"),
        QT_TRANSLATE_NOOP("QObject", "XFS AG Inodes Block"),
        QT_TRANSLATE_NOOP("QObject", "XFS AG Inode"),
    };
    // Filled once, on the first call, with the translations installed at that moment; a translator
    // installed later does not change the names. Being static, the map outlives the returned
    // reference's users during the run.
    static const QMap<int, QString> map = [] {
        QMap<int, QString> filled;
        for (int id = 0; id < int(sizeof(names) / sizeof(names[0])); ++id)
            filled.insert(id, QCoreApplication::translate("QObject", names[id]));
        return filled;
    }();
    return map;
}

void enterViewerMode()
{
    HexEditor::ComponentInfo& editor = HexEditor::ComponentInfo::instance();
    // Computed before the clearing call, because it carries over bits 8 to 11 of the current
    // features. Bits 1 to 7 are added, while bit 0 and bits 12 to 15 are left out: 0x0F01 gives
    // 0x0FFE. Applying it to its own result gives the same value again, so a second call changes
    // nothing.
    const quint64 viewer = (editor.features() & 0x0F00) | 0x00FE;
    editor.setFeatures(0xFFFF, false);
    editor.setFeatures(viewer, true);
}

}
