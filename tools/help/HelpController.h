#pragma once

// Decides where a help request is shown: the PDF manual beside the program,
// the on-line manual, or the help collection beside the program, which the
// help view shows inside the program. A key is "topic|anchor"; an empty
// topic means the start page, or the topic of the view last in front.

#include "Attributes.h"
#include "IHelpController.h"

class GenericDlg;
namespace Framework {
class GenericView;
}

enum class HelpSource : quint32 {
    Pdf = 0x01,
    Web = 0x04,
    Context = 0x08,
};

class HelpController : public Framework::IHelpController, public Attributes<HelpSource> {
    Q_OBJECT
public:
    // The help files are looked for once, in folder (the program's folder
    // when empty), named after the application's help name.
    explicit HelpController(const QString& folder = QString());

    void showHelp(const QString& key, bool isContext) override;
    quint32 attributes() const override { return value(); }
    void viewContextChanged(const QString& topic) override;

    QString pdfFile() const { return m_pdfFile; }
    QString helpCollectionFile() const { return m_helpCollectionFile; }
    QString contextKey() const { return m_contextKey; }
    quint16 defaultSource() const { return m_defaultSource; }

    // The address of a topic's page in the help collection.
    static QUrl collectionPage(const QString& topic, const QString& anchor = QString());
    // The namespace the collection's pages are filed under.
    static QString collectionNamespace();

public slots:
    void onContextChanged(const Framework::GenericView* view);
    void onContextChanged(const GenericDlg* dlg);
    void onOnlineStateChanged(bool isOnline);
    void onSettingsChanged();

private:
    QString m_pdfFile;
    QString m_helpCollectionFile;
    QString m_contextKey;
    quint16 m_defaultSource = 0;
};
