#pragma once

// The command line of the run. Options are single-dash long names with values
// written as name=value or as the next word ("-d 2"); any other bare word gets
// a dash, so "d=2" reads as "-d=2".
// One object exists per process; every part reads options through the static
// readers, which never throw and answer the caller's default when there is no
// object, the option was not given or its value is not a number.

#include "SettingsXml.h"

#include <QCommandLineParser>
#include <QMap>
#include <QHash>
#include <QSet>
#include <QStringList>

// The compiled-in documents: the command-line help, the release notes and the licence agreement.
void registerDocumentResources();

namespace Framework {
namespace CLI {

// Writes an HTML page as plain text on standard output when that is a
// terminal, or whatever it is when the run has no display.
void printOnTerminal(const QString& html);
// The page as plain text: paragraphs as lines, tables as aligned columns.
QString terminalText(const QString& html);

class Arguments : public IPersistenceXML {
public:
    // Registers the common options, normalises and parses; a parse problem
    // becomes the error text.
    Arguments(int argc, char** argv);
    explicit Arguments(const QStringList& arguments);

    void saveXml(SettingsXmlElement root, bool saveDocument) override;
    void loadXml(SettingsXmlElement root) override {}
    void load() override {}
    void resetDefaults() override {}
    void save() override;

    ~Arguments() override;

    // Throws GenericError on the first problem.
    virtual void parse();
    virtual void showHelp();
    virtual void showVersion();
    // "test", "help" or "version" given.
    virtual bool hasAction() const;

    static Arguments* instance();

    // A run without a display prints the help and version pages and shows no
    // window for them.
    static void setWithoutDisplay(bool withoutDisplay);
    static bool withoutDisplay();

    QString errorText() const { return m_error; }
    // Every argument as given, the program path first.
    QStringList rawArguments() const { return m_raw; }
    QString rawText() const { return m_raw.join(QLatin1Char(' ')); }
    // After the user ignored a command-line error: the options the parser
    // read stay readable.
    void clearError();

    static bool hasOption(const QString& name);
    static bool boolOption(const QString& name, bool defaultValue);
    static int intOption(const QString& name, int defaultValue);
    static qulonglong ullOption(const QString& name, qulonglong defaultValue);
    static QString stringOption(const QString& name, const QString& defaultValue = QString());

protected:
    // For a subclass that registers its own options before parsing.
    struct Deferred {};
    Arguments(const QStringList& arguments, Deferred);
    void addOption(const QStringList& names, const QString& description, const QString& valueName = QString(),
                   const QString& defaultValue = QString());
    // Normalises the raw list and parses it when it holds more than the program path.
    void initialize();

private:
    void registerCommonOptions();
    bool isKnown(const QString& name) const { return m_aliases.contains(name); }
    QString writtenValue(const QString& name) const;
    // An option written without "=" whose option wants a value.
    bool takesSeparateValue(const QString& argument) const;

    QCommandLineParser m_parser;
    QStringList m_raw;
    QString m_error;
    QStringList m_normalised;
    // Every name of an option, by each of its names.
    QHash<QString, QStringList> m_aliases;
    // The names of the options that take a value.
    QSet<QString> m_valueNames;
    bool m_parsed = false;
};

}
}

namespace CLI {

// The editor's command line: the common options and those that open a disk,
// a partition or a file in the hex editor.
class Arguments : public Framework::CLI::Arguments {
public:
    Arguments(int argc, char** argv);
    explicit Arguments(const QStringList& arguments);

    void saveXml(SettingsXmlElement root, bool saveDocument) override;
    void showHelp() override;
    // Also "file", "disk" or "mountdi" given.
    bool hasAction() const override;

    static Arguments* instance();

    // The help page: the command-line document with the template table and
    // the program's names filled in.
    static QString helpDocument();

private:
    void registerEditorOptions();
};

// Structure template names by id (0 to 33).
const QMap<int, QString>& templateNames();
// The template ids of the command line: 0 to 33 name a structure template,
// TemplateAuto lets the hex editor choose one from the data.
constexpr int TemplateNone = 0;
constexpr int TemplateAuto = 34;

// The hex editor runs as the viewer for this run: editing and disk
// management are switched off. Every road that runs a command-line action
// calls it, so no answer to an error box skips it.
void enterViewerMode();

}
